#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

using nlohmann::ordered_json;

// A tree from the input: JSON text, or else CBOR. The CBOR reader throws for some inputs (an
// array longer than the input can hold) even when asked not to, and it recurses once per level
// of nesting, so it is given short inputs only: deep trees come from JSON text, whose reader does
// not recurse.
inline ordered_json readTree(const uint8_t* data, size_t size, bool& fromText)
{
    ordered_json tree = ordered_json::parse(data, data + size, nullptr, false);
    fromText = !tree.is_discarded();
    if (fromText || size > 4096)
        return tree;
    try {
        return ordered_json::from_cbor(data, data + size, true, false);
    } catch (const ordered_json::exception&) {
        return ordered_json(ordered_json::value_t::discarded);
    }
}

// Levels of nesting of `tree`, counted without recursion.
inline int depth(const ordered_json& tree)
{
    int deepest = 0;
    std::vector<std::pair<const ordered_json*, int>> pending { { &tree, 1 } };
    while (!pending.empty()) {
        const auto [value, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        if (value->is_structured()) {
            for (const ordered_json& child : *value)
                pending.emplace_back(&child, level + 1);
        }
    }
    return deepest;
}
