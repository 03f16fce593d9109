// Reading an XML document parsed with libxml2: the element children of a
// node, names, text and attributes, for every suite that reads XML; and
// the escaping of text the program writes into XML.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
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

// `text` as XML character data: the five characters XML reserves written
// as their entities, as the program writes them.
inline std::string xmlEscaped(const std::string &text) {
   std::string out;
   for (char ch : text) {
      switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch;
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

} // namespace tarvex_test
