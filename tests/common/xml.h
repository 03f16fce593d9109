// Reading an XML document parsed with libxml2: the element children of a
// node, names, text and attributes, for every suite that reads XML; and
// the escaping of text the program writes into XML.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvex_test {

// The element children of `n`, of any name; none for no node.
inline std::vector<xmlNodePtr> elements(xmlNodePtr n) {
   std::vector<xmlNodePtr> out;
   for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) out.push_back(c);
   return out;
}

inline std::string nameOf(xmlNodePtr n) { return reinterpret_cast<const char *>(n->name); }

inline std::vector<std::string> names(const std::vector<xmlNodePtr> &nodes) {
   std::vector<std::string> out;
   for (xmlNodePtr n : nodes) out.push_back(nameOf(n));
   return out;
}

// The text inside `n`; empty for no node.
inline std::string text(xmlNodePtr n) {
   if (!n) return "";
   xmlChar *c = xmlNodeGetContent(n);
   std::string s = c ? reinterpret_cast<const char *>(c) : "";
   xmlFree(c);
   return s;
}

// How the program writes a text as XML character data: which bytes pass
// as they are (any other is '?') and whether quotes become entities too.
struct XmlRule {
   bool asciiOnly; // printable ASCII only; else every byte but a control character other than tab
   bool quotes;    // '"' and '\'' as entities as well as "&", "<" and ">"
};
// A driver's text: printable ASCII, all five special characters escaped.
inline constexpr XmlRule DRIVER_TEXT = {true, true};
// A word of the command line as a refusal shows it: "&", "<" and ">" as
// entities, a control character other than tab as '?'. A byte from 0x80
// passes; the program passes it only within valid UTF-8, which this rule
// leaves unchecked (the words it is used on are ASCII).
inline constexpr XmlRule TYPED_WORD = {false, false};

// `text` as XML character data under `rule`.
inline std::string xmlEscaped(const std::string &text, XmlRule rule) {
   std::string out;
   for (unsigned char ch : text) {
      switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += rule.quotes ? "&quot;" : "\""; break;
      case '\'': out += rule.quotes ? "&apos;" : "'"; break;
      default:
         if (rule.asciiOnly ? ch >= 0x20 && ch <= 0x7e : ch >= 0x20 || ch == '\t')
            out += static_cast<char>(ch);
         else
            out += '?';
      }
   }
   return out;
}

// An attribute's value; "<none>" where it is missing, so that a missing
// attribute never passes for an empty one.
inline std::string attr(xmlNodePtr n, const char *name) {
   xmlChar *c = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
   std::string s = c ? reinterpret_cast<const char *>(c) : "<none>";
   xmlFree(c);
   return s;
}

// One record of a typed list (the port list, the VF list): each field's
// name and its text as XML gives it back, in order.
using Record = std::vector<std::pair<std::string, std::string>>;

// The records of a typed list's output; none when it does not parse.
inline std::optional<std::vector<Record>> listRecords(const std::string &out) {
   xmlDocPtr doc = xmlReadMemory(out.data(), static_cast<int>(out.size()), "list.xml", nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
   if (!doc) return std::nullopt;
   std::vector<Record> records;
   for (xmlNodePtr list : elements(xmlDocGetRootElement(doc)))
      for (xmlNodePtr structure : elements(list)) {
         Record r;
         for (xmlNodePtr field : elements(structure)) r.push_back({attr(field, "name"), text(field)});
         records.push_back(r);
      }
   xmlFreeDoc(doc);
   return records;
}

} // namespace tarvex_test
