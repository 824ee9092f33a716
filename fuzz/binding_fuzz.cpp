// Binding the values a SQLite store may hold to the declared fields of the sale's record
// sets: the open either succeeds, and every field then reads without fault, or fails with
// an Error; nothing else.
#include "platform/system/Error.h"
#include "snapshot/uDmDados.h"

#include <cstdint>
#include <cstring>

using namespace nuvexo;

namespace {

// Turns the fuzzer's bytes into typed values. Past the end, byte returns 0 instead of failing, so
// short inputs still give complete rows. The data is not owned and must outlive the object.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    template <typename T> T raw()
    {
        T value{};
        std::uint8_t bytes[sizeof(T)] = {};
        for (std::uint8_t& b : bytes)
            b = byte();
        // Copying the bytes accepts any bit pattern, so a double may come out as NaN or infinity.
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    DbValue value()
    {
        // The first byte picks the kind: 7 % 5 = 2 gives a double from the next eight bytes. An
        // exhausted input gives 0, a null.
        switch (byte() % 5) {
        case 0:
            return std::monostate{};
        case 1:
            return raw<std::int64_t>();
        case 2:
            return raw<double>();
        case 3:
            // Small integers from -128 to 127, where byte 0xFF becomes -1.
            return static_cast<std::int64_t>(static_cast<std::int8_t>(byte()));
        default: {
            // At most 47 bytes, fewer if the input ends; fromUtf8 replaces invalid sequences.
            const std::size_t length = byte() % 48;
            QByteArray text;
            for (std::size_t i = 0; i < length && !empty(); ++i)
                text.append(static_cast<char>(byte()));
            return QString::fromUtf8(text);
        }
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once and reused between runs, so the chosen set has to be closed again at the end.
    static TdmDados dados;
    RecordSet* sets[] = {&dados.cdsQXPEDCECF, &dados.cdsQXPRESTECF, &dados.cdsCMV, &dados.cdsQXPEDIECF,
                         &dados.cdsQXPEDIECFCESTA};
    Input input(data, size);
    RecordSet& set = *sets[input.byte() % 5];

    ResultSet result;
    for (const Field& field : set.Fields())
        result.columns.push_back({field.FieldName(), ColumnType::Untyped, {}});
    // Zero to three rows, so the empty result is covered too.
    const std::size_t rows = input.byte() % 4;
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<DbValue> row;
        for (std::size_t c = 0; c < result.columns.size(); ++c)
            row.push_back(input.value());
        result.rows.push_back(std::move(row));
    }

    // The provider refers to the local result, so it may only be called while this run lasts.
    set.SetProvider([&] { return result; });
    // Only Error is swallowed; another exception escapes and is reported by the fuzzer as a crash.
    try {
        set.Open();
        for (set.First(); !set.Eof(); set.Next())
            for (const Field& field : set.Fields()) {
                (void)field.DisplayText();
                if (field.Kind() == FieldKind::Float || field.Kind() == FieldKind::Integer)
                    (void)field.AsFloat();
            }
    } catch (const Error&) {
    }
    set.Close();
    return 0;
}
