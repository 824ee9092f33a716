#pragma once

#include "demo/SalesModel.h"

#include <QString>
#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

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
    // Handles that free themselves on every way out, also when the constructor throws.
    struct Connection {
        sqlite3* handle = nullptr;
        ~Connection();
        operator sqlite3*() const { return handle; }
    };
    struct Statement {
        sqlite3_stmt* handle = nullptr;
        ~Statement();
        operator sqlite3_stmt*() const { return handle; }
    };

    void writeCatalogue();
    void writeItem(std::int64_t numpedecf, const Item& item);
    void writeBasketRow(std::int64_t numpedecf, const Item& item, const BasketRow& row);
    [[noreturn]] void fail() const;
    void exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    void step(sqlite3_stmt* statement);

    Connection db_; // declared first: closed after the statements are finalized
    Statement header_;
    Statement item_;
    Statement basket_;
    Statement receivable_;
    std::int64_t basketRows_ = 0;
};

} // namespace nuvexo::demo
