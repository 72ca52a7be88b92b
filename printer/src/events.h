#pragma once
// The printer's event record: one JSON object a line (bytes received, cuts, drawer kicks, NV
// definitions, customer-display bytes, ignored parameters, unknown or cut-off commands, errors).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vp {

// One field value: a number, a text, a flag or a list of numbers.
using FieldValue = std::variant<long long, std::string, bool, std::vector<long long>>;
using Field = std::pair<std::string, FieldValue>;

// `type` first, then the fields in the given order, as one JSON line without the newline.
std::string eventJson(std::string_view type, const std::vector<Field> &fields);
// Bytes as lowercase hexadecimal pairs separated by spaces ("1b 40").
std::string hexBytes(const std::uint8_t *data, std::size_t size);

class EventSink {
public:
    using Writer = std::function<void(const std::string &line)>;
    explicit EventSink(Writer w = {}) : m_writer(std::move(w)) {}
    void emit(std::string_view type, const std::vector<Field> &fields = {}) {
        ++m_count;
        if (m_writer)
            m_writer(eventJson(type, fields));
    }
    long long count() const { return m_count; }

private:
    Writer m_writer;
    long long m_count = 0;
};

} // namespace vp
