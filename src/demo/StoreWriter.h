#pragma once

#include "demo/SalesModel.h"
#include "platform/sqlite/SqliteHandles.h"

#include <QString>
#include <cstdint>

namespace nuvexo::demo {

// Writes a new store: the schema and the catalogue at once, then sale by sale through prepared
// statements, all in one transaction that Commit ends. Throws nuvexo::Error with SQLite's words.
class StoreWriter {
public:
    explicit StoreWriter(const QString& path);
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    void Write(const Sale& sale);
    void Commit();
    std::int64_t BasketRows() const { return basketRows_; }

private:
    void writeCatalogue();
    void writeItem(std::int64_t numpedecf, const Item& item);
    void writeBasketRow(std::int64_t numpedecf, const Item& item, const BasketRow& row);
    [[noreturn]] void fail() const;
    void exec(const char* sql);
    SqliteStatement prepare(const char* sql);
    void step(const SqliteStatement& statement);

    // The handles free themselves on every way out, also when the constructor throws.
    SqliteDatabase db_; // declared first: closed after the statements are finalized
    SqliteStatement header_;
    SqliteStatement item_;
    SqliteStatement basket_;
    SqliteStatement receivable_;
    std::int64_t basketRows_ = 0;
};

} // namespace nuvexo::demo
