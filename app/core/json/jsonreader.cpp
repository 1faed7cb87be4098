#include "json/jsonreader.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

namespace {

using Kind = Failure::Kind;

// Up to this many members an object's keys are searched one by one for a duplicate; a larger
// object gets a hash of its keys.
constexpr std::size_t linearKeys = 8;

// Builds the tree from the library's SAX events. Every container that is being read sits on
// `m_levels`; values go into the innermost one only, so the pointers to the outer ones stay
// valid while their vectors do not grow.
class TreeBuilder {
public:
    explicit TreeBuilder(const std::atomic<bool>* abort)
        : m_abort(abort)
    {
    }

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(ordered_json::number_integer_t v) { return value(v); }
    bool number_unsigned(ordered_json::number_unsigned_t v) { return value(v); }
    bool number_float(ordered_json::number_float_t v, const std::string&) { return value(v); }
    bool string(std::string& v) { return value(std::move(v)); }
    bool binary(ordered_json::binary_t& v) { return value(ordered_json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(ordered_json::value_t::object); }
    bool start_array(std::size_t) { return open(ordered_json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name)
    {
        if (aborted())
            return false;
        Level& level = m_levels.back();
        auto& object = level.container->get_ref<ordered_json::object_t&>();
        if (object.size() < linearKeys) {
            for (auto& member : object) {
                if (member.first == name) {
                    m_member = &member.second;
                    return true;
                }
            }
        } else {
            if (level.keys.empty()) {
                for (std::size_t i = 0; i < object.size(); ++i)
                    level.keys.emplace((object.begin() + std::ptrdiff_t(i))->first, i);
            }
            const auto [known, added] = level.keys.try_emplace(name, object.size());
            if (!added) {
                m_member = &(object.begin() + std::ptrdiff_t(known->second))->second;
                return true;
            }
        }
        // The vector's own append: ordered_map's insert would search the keys again.
        object.emplace_back(std::move(name), nullptr);
        m_member = &object.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        m_failure = failure(e);
        return false;
    }

    ordered_json take() { return std::move(m_root); }
    const Failure& failure() const { return m_failure; }

    // 406: a number that overflows a double; every other report is the grammar's.
    static Failure failure(const nlohmann::detail::exception& e)
    {
        return { e.id == 406 ? Kind::OutOfRange : Kind::NotJson, QString::fromUtf8(e.what()) };
    }

private:
    struct Level {
        ordered_json* container;
        std::unordered_map<std::string, std::size_t> keys; // position of each key, once large
    };

    bool aborted()
    {
        if (!m_abort || !m_abort->load(std::memory_order_relaxed))
            return false;
        m_failure = { Kind::Cancelled, u"the reading was cancelled"_s };
        return true;
    }

    // Whether one more value may be read.
    bool admitted()
    {
        if (aborted())
            return false;
        if (++m_values <= JsonReader::maxValues)
            return true;
        m_failure = { Kind::TooMany, u"holds more than %1 values"_s.arg(JsonReader::maxValues) };
        return false;
    }

    // Where the next value goes: the root, a new element of the innermost array, or the member
    // that the last key made.
    ordered_json* place()
    {
        if (m_levels.empty())
            return &m_root;
        ordered_json& container = *m_levels.back().container;
        if (container.is_array()) {
            auto& array = container.get_ref<ordered_json::array_t&>();
            array.emplace_back();
            return &array.back();
        }
        return std::exchange(m_member, nullptr);
    }

    template <typename Value> bool value(Value&& v)
    {
        if (!admitted())
            return false;
        *place() = ordered_json(std::forward<Value>(v));
        return true;
    }

    bool open(ordered_json::value_t type)
    {
        if (!admitted())
            return false;
        if (m_levels.size() >= std::size_t(JsonReader::maxDepth)) {
            m_failure = { Kind::TooDeep,
                u"is nested more than %1 levels deep"_s.arg(JsonReader::maxDepth) };
            return false;
        }
        ordered_json* container = place();
        *container = ordered_json(type);
        m_levels.push_back({ container, {} });
        return true;
    }

    bool close()
    {
        if (aborted())
            return false;
        m_levels.pop_back();
        return true;
    }

    const std::atomic<bool>* m_abort;
    ordered_json m_root;
    std::vector<Level> m_levels;
    ordered_json* m_member = nullptr;
    qsizetype m_values = 0;
    Failure m_failure { Kind::NotJson, u"no JSON text"_s };
};

} // namespace

Result<ordered_json> JsonReader::read(QByteArrayView text, const std::atomic<bool>* abort)
{
    TreeBuilder builder(abort);
    bool read = false;
    try {
        read = ordered_json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const ordered_json::exception& e) { // reported through parse_error as a rule
        return std::unexpected(TreeBuilder::failure(e));
    }
    if (!read)
        return std::unexpected(builder.failure());
    return builder.take();
}

QString JsonReader::serverError(QByteArrayView body)
{
    const Result<ordered_json> reply = read(body);
    if (!reply)
        return {};
    if (const auto error = reply->find("error"); error != reply->end() && error->is_string())
        return QString::fromStdString(error->get_ref<const std::string&>());
    return {};
}
