/*
 * Renders ordered JSON values in the tool's layout. json_line puts any value on one line,
 * recursing through objects and arrays. json_document lays out a top-level object from the
 * json_open_member, json_open_element and json_close_* pieces, which callers can also emit one at
 * a time.
 */
#include "tool/json_output.h"

#include "tool/tool.h"

std::string json_line(const JsonValue &value)
{
    std::string text;
    if (value.is_object()) {
        text = "{";
        for (auto member = value.begin(); member != value.end(); ++member)
            text += (member == value.begin() ? "" : ", ") + json_line(member.key()) + ": " + json_line(*member);
        return text + "}";
    }
    if (value.is_array()) {
        text = "[";
        for (size_t i = 0; i < value.size(); i++)
            text += (i ? ", " : "") + json_line(value[i]);
        return text + "]";
    }
    // Re-wrapping the string as unicode_text reads it keeps non-UTF-8 bytes away from dump, which
    // by default rejects invalid UTF-8; keys take the same path through the recursive call.
    if (value.is_string())
        return JsonValue(unicode_text(value.get_ref<const std::string &>())).dump();
    return value.dump();
}

std::string json_open_member(const std::string &key, bool first)
{
    return (first ? "{\n  " : ",\n  ") + json_line(key) + ": ";
}

std::string json_open_element(bool first)
{
    return first ? "\n    " : ",\n    ";
}

std::string json_close_array(bool empty)
{
    return empty ? "]" : "\n  ]";
}

std::string json_close_document()
{
    return "\n}\n";
}

std::string json_document(const JsonValue &document)
{
    // Needed because json_open_member writes the opening brace, so an object with no members would
    // otherwise lose it.
    if (document.empty())
        return "{}\n";
    std::string text;
    for (auto member = document.begin(); member != document.end(); ++member) {
        text += json_open_member(member.key(), member == document.begin());
        if (!member->is_array()) {
            text += json_line(*member);
            continue;
        }
        text += "[";
        for (size_t i = 0; i < member->size(); i++)
            text += json_open_element(i == 0) + json_line((*member)[i]);
        // An empty array member such as "warnings" comes out as "[]" on the key's line.
        text += json_close_array(member->empty());
    }
    return text + json_close_document();
}
