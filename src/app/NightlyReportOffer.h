#pragma once

class QWidget;

namespace nuvexo {

// Offers the report of the last nightly audit, once, as the window opens: "Auditoria noturna de
// 03/01/2027: 12 vendas com divergências em 3 lojas", with "Abrir", which opens its workbook, and
// "Fechar". A night already offered, or none, shows nothing; the box goes through the dialogs.
void OfferLastNightlyReport(QWidget* parent);

} // namespace nuvexo
