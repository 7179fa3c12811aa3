// The --json documents of quorvik-tool: built as nlohmann::ordered_json
// (members in the order they are set) and written in one layout, every
// value, string and escape by nlohmann's serializer:
//
//   {
//     "file": "demo.nes",
//     "header": {"format": "iNES", "mapper": 4},
//     "reasons": [
//       "the first reason",
//       "the second"
//     ],
//     "warnings": []
//   }
//
// The document's members one to a line, indented two spaces; the elements
// of a member that is an array one to a line, indented four; anything deeper
// on one line, with ", " between items and ": " after keys. A document that
// is too long to hold (diff's changes) is written a member and an element at
// a time with the json_open_* functions, in the same layout.
//
// Names and texts are bytes, not always UTF-8 (a file name, a patch's
// metadata written by another program). Each string is written as
// unicode_text reads it: a byte that starts no well-formed UTF-8 sequence is
// the character U+00XX of its value, as Latin-1 reads it, so that the
// document is always valid JSON and no byte is lost.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

using JsonValue = nlohmann::ordered_json;

std::string json_line(const JsonValue &value);
// value on one line: {"offset": 16, "levels": [0, 8]}; a string quoted.

std::string json_document(const JsonValue &document);
// document (an object) in the layout above, with its line end.

std::string json_open_member(const std::string &key, bool first);
// The start of a document for the first member, else the comma between
// members, then the member's key: "{\n  \"key\": ". Its value follows.
std::string json_open_element(bool first);
// Before an element of a member that is an array: "\n    " for the first,
// else ",\n    ". The array's "[" and the element follow or precede as the
// layout has them; json_close_array closes it.
std::string json_close_array(bool empty);
// "]" after no element, else "\n  ]".
std::string json_close_document();
// "\n}\n".
