#include "tool/cli/json_output.h"

#include "tool/cli/unicode_text.h"

// Whether every string of value, keys included, is UTF-8 already.
static bool all_utf8(const JsonValue &value)
{
    if (value.is_string())
        return is_utf8(value.get_ref<const std::string &>());
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member)
            if (!is_utf8(member.key()) || !all_utf8(*member))
                return false;
    }
    if (value.is_array())
        for (const JsonValue &element : value)
            if (!all_utf8(element))
                return false;
    return true;
}

// value with each string, keys included, read as unicode_text reads it.
static JsonValue as_unicode(const JsonValue &value)
{
    if (value.is_string())
        return unicode_text(value.get_ref<const std::string &>());
    if (value.is_array()) {
        JsonValue array = JsonValue::array();
        for (const JsonValue &element : value)
            array.push_back(as_unicode(element));
        return array;
    }
    if (!value.is_object())
        return value;
    JsonValue object = JsonValue::object();
    for (auto member = value.begin(); member != value.end(); ++member)
        object[unicode_text(member.key())] = as_unicode(*member);
    return object;
}

std::string json_line(const JsonValue &value)
{
    // nlohmann's compact form, {"a":1,"b":[2,3]}, with a space after each
    // comma and colon that separates items: those outside the strings.
    std::string compact = all_utf8(value) ? value.dump() : as_unicode(value).dump();
    std::string text;
    // Room for the added spaces, guessed at one per four bytes; text grows past it when needed.
    text.reserve(compact.size() + compact.size() / 4);
    bool in_string = false;
    for (size_t i = 0; i < compact.size(); i++) {
        char c = compact[i];
        text += c;
        if (in_string) {
            // The character after a backslash is copied at once, so the quote in \" never ends the
            // string, and a comma inside a string never gets a space.
            if (c == '\\')
                text += compact[++i];   // an escaped character, '"' among them
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == ',' || c == ':') {
            // Example: {"a":1,"b":[2,3]} becomes {"a": 1, "b": [2, 3]}.
            text += ' ';
        }
    }
    return text;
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
    // An empty document is {} on its own line, because the opening brace is otherwise written only
    // with the first member.
    if (document.empty())
        return "{}\n";
    std::string text;
    for (auto member = document.begin(); member != document.end(); ++member) {
        text += json_open_member(member.key(), member == document.begin());
        // A member that is not an array goes whole on its line. An array is broken open so each
        // element gets its own line, and an empty one closes at once as [].
        if (!member->is_array()) {
            text += json_line(*member);
            continue;
        }
        text += "[";
        for (size_t i = 0; i < member->size(); i++)
            text += json_open_element(i == 0) + json_line((*member)[i]);
        text += json_close_array(member->empty());
    }
    return text + json_close_document();
}
