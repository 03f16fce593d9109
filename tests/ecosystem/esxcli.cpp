// The esxcli side of the program: the plug-in description esxcli reads, and
// the user guide's examples. Both are checked against the program itself:
// each command name by running it, option letters from what its option
// parser says about each letter.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "files.h"
#include "fixture.h"
#include "markdown.h"
#include "plugin.h"
#include "xml.h"

using namespace tarvex_test;

namespace {

const std::string PLUGIN_NS = "http://www.vmware.com/Products/ESX/5.0/esxcli/";
const std::string INSTALLED_PROGRAM = "/opt/tarvex/bin/tarvex_cli";


std::vector<std::string> splitWords(const std::string &text) {
   std::istringstream in(text);
   std::vector<std::string> words;
   for (std::string w; in >> w;) words.push_back(w);
   return words;
}

std::vector<std::string> splitLines(const std::string &text) {
   std::vector<std::string> lines;
   std::istringstream in(text);
   for (std::string line; std::getline(in, line);) lines.push_back(line);
   return lines;
}

// ---------------------------------------------------------------------------
// What the program says about itself

// Whether the program knows `name` as a command, run without options on the
// built-in host: a known one opens its string block (and finds no port) or
// its list of records, an unknown one prints the bare envelope.
bool programKnows(const std::string &name) {
   Invocation inv;
   inv.args = {name};
   const Result r = runBinary(binary64(), inv);
   if (r.out == envelope("")) return false;
   EXPECT_TRUE(r.out.rfind(HEADER + "<string>", 0) == 0 ||
               r.out.rfind(HEADER + NIC_LIST_OPEN, 0) == 0)
       << name << ": neither a string block, a list nor the bare envelope:\n" << r.out;
   return true;
}

// Whether the command takes the option typed as `option` ("-x" or
// "--name"), as the program reports it when the option is the last word:
// an option it takes needs a value, any other is unknown, and "-h" asks
// for the command's help.
bool programTakes(const std::string &command, const std::string &option) {
   Invocation inv;
   inv.args = {command, option};
   const Result r = runBinary(binary64(), inv);
   if (r.out.find(needsValue(option)) != std::string::npos) return true;
   const Command *row = commandNamed(command);
   if (option == "-h" && row && r.out == commandHelp(*row)) return false;
   if (r.out.find(unknownOption(option)) == std::string::npos)
      ADD_FAILURE() << command << " " << option << ": no refusal of the option: " << r.out;
   return false;
}

// The option letters of a command.
std::set<char> programOptionLetters(const std::string &command) {
   std::set<char> letters;
   std::string all;
   for (char c = 'a'; c <= 'z'; c++) all += c;
   for (char c = 'A'; c <= 'Z'; c++) all += c;
   for (char c : all)
      if (programTakes(command, std::string("-") + c)) letters.insert(c);
   return letters;
}

// ---------------------------------------------------------------------------
// The plug-in description

struct Parameter {
   std::string name, shortname, type, required, help;
   // A range constraint of an int parameter, as the description gives it.
   std::optional<std::pair<long long, long long>> range;
   int constraints = 0; // <constraint> elements, of any kind
};

// A field of a typed output: its name and the element of its type
// ("string", "int" or "bool").
struct Field {
   std::string name, type;
   bool operator==(const Field &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Field &f) {
   return os << f.name << " (" << f.type << ")";
}

struct PluginCommand {
   std::string path, description, execute;
   std::vector<Parameter> parameters;
   bool stringOutput = false;
   // A list of structures: the structure's typeName and its fields in order.
   bool listOutput = false;
   std::string typeName;
   std::vector<Field> fields;
   std::string formatter;
   // The format-parameters other than the formatter, by name.
   std::map<std::string, std::string> formatParameters;
};

struct Plugin {
   bool parsed = false;
   std::string rootName, rootNs, version;
   std::vector<std::string> namespaces;
   std::map<std::string, std::string> namespaceDescriptions;
   std::vector<PluginCommand> commands;

   const PluginCommand *find(const std::string &path) const {
      for (const PluginCommand &c : commands)
         if (c.path == path) return &c;
      return nullptr;
   }
};

bool isElement(xmlNode *n, const char *name) {
   return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0 && n->ns &&
          PLUGIN_NS == reinterpret_cast<const char *>(n->ns->href);
}

std::vector<xmlNode *> children(xmlNode *n, const char *name) {
   std::vector<xmlNode *> out;
   for (xmlNode *c = n ? n->children : nullptr; c; c = c->next)
      if (isElement(c, name)) out.push_back(c);
   return out;
}

xmlNode *child(xmlNode *n, const char *name) {
   std::vector<xmlNode *> all = children(n, name);
   return all.size() == 1 ? all[0] : nullptr;
}

// A field element, of a command's declared output in the plug-in file or of
// a record the program prints: its name and the name of the element inside
// it.
Field fieldOf(xmlNode *f) {
   Field field{attr(f, "name"), ""};
   for (xmlNode *t : elements(f)) field.type += nameOf(t);
   return field;
}

Plugin loadPlugin() {
   Plugin p;
   xmlDoc *doc = xmlReadFile(PLUGIN_FILE.c_str(), nullptr, XML_PARSE_NONET);
   if (!doc) return p;
   p.parsed = true;
   xmlNode *root = xmlDocGetRootElement(doc);
   p.rootName = reinterpret_cast<const char *>(root->name);
   p.rootNs = root->ns ? reinterpret_cast<const char *>(root->ns->href) : "";
   p.version = text(child(root, "version"));
   for (xmlNode *ns : children(child(root, "namespaces"), "namespace")) {
      p.namespaces.push_back(attr(ns, "path"));
      p.namespaceDescriptions[attr(ns, "path")] = text(child(ns, "description"));
   }
   for (xmlNode *c : children(child(root, "commands"), "command")) {
      PluginCommand pc;
      pc.path = attr(c, "path");
      pc.description = text(child(c, "description"));
      pc.execute = text(child(c, "execute"));
      for (xmlNode *param : children(child(c, PLUGIN_PARAMETERS), "parameter")) {
         Parameter prm{attr(param, "name"), attr(param, "shortname"), attr(param, "type"),
                       attr(param, "required"), text(child(param, "description")), {}, 0};
         const std::vector<xmlNode *> constraints = children(param, "constraint");
         prm.constraints = static_cast<int>(constraints.size());
         if (constraints.size() == 1 && attr(constraints[0], "type") == "range") {
            xmlNode *range = child(constraints[0], "range");
            if (range)
               prm.range = {std::stoll(attr(range, "min")), std::stoll(attr(range, "max"))};
         }
         pc.parameters.push_back(prm);
      }
      xmlNode *output = child(c, PLUGIN_OUTPUT);
      pc.stringOutput = child(output, "string") != nullptr;
      xmlNode *list = child(output, "list");
      xmlNode *structure = child(list, "structure");
      pc.listOutput = list && attr(list, "type") == "structure" && structure;
      if (pc.listOutput) {
         pc.typeName = attr(structure, "typeName");
         for (xmlNode *f : children(structure, "field")) pc.fields.push_back(fieldOf(f));
      }
      xmlNode *format = child(c, "format-parameters");
      pc.formatter = text(child(format, "formatter"));
      for (xmlNode *fp : children(format, "format-parameter"))
         pc.formatParameters[attr(fp, "name")] = text(fp);
      p.commands.push_back(pc);
   }
   xmlFreeDoc(doc);
   return p;
}

const Plugin &plugin() {
   static const Plugin p = loadPlugin();
   return p;
}

// An execute line: the program, the ignored word and the command name,
// then one option per parameter, "-x $val{name}" or, passed only when the
// user gave the parameter, "$if{name, -x $val{name}}".
struct PassedOption {
   std::string letter, name;
   bool onlyIfGiven;
   std::string ifName; // the name $if tests
};

struct ExecuteLine {
   std::vector<std::string> head;
   std::vector<PassedOption> options;
   std::string unparsed; // what is neither head nor option
};

ExecuteLine parseExecute(const std::string &execute) {
   ExecuteLine e;
   std::istringstream in(execute);
   for (std::string w; e.head.size() < 3 && in >> w;) e.head.push_back(w);
   std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   const std::regex option(
       R"(^\s*(?:\$if\{([a-z]+), -([a-zA-Z]) \$val\{([a-z]+)\}\}|-([a-zA-Z]) \$val\{([a-z]+)\}))");
   std::smatch m;
   while (std::regex_search(rest, m, option)) {
      if (m[1].matched) e.options.push_back({m[2], m[3], true, m[1]});
      else e.options.push_back({m[4], m[5], false, ""});
      rest = m.suffix();
   }
   if (rest.find_first_not_of(" \t\n") != std::string::npos) e.unparsed = rest;
   return e;
}

// The command line esxcli runs for `c`, each parameter given `values` (by
// long name), as the arguments after argv[0] and argv[1]. A parameter
// without a value is left out; with `placeholders`, it is passed as
// "-x {name}" instead, as esxcli might pass a $val outside $if.
std::vector<std::string> esxcliArguments(const PluginCommand &c,
                                         const std::map<std::string, std::string> &values,
                                         bool placeholders = false) {
   const ExecuteLine e = parseExecute(c.execute);
   std::vector<std::string> args(e.head.begin() + std::min<size_t>(2, e.head.size()), e.head.end());
   for (const PassedOption &o : e.options) {
      auto v = values.find(o.name);
      if (v != values.end()) args.insert(args.end(), {"-" + o.letter, v->second});
      else if (placeholders) args.insert(args.end(), {"-" + o.letter, "{" + o.name + "}"});
   }
   return args;
}

std::string describe(const std::vector<std::string> &args) {
   std::string s;
   for (const std::string &a : args) s += " " + a;
   return s;
}

// The output of a command that failed: an "ERROR: " line or the
// "Invalid VF ID" message.
bool reportsError(const std::string &out) {
   return out.find(ERROR_PREFIX) != std::string::npos ||
          out.find(INVALID_VF_ID) != std::string::npos;
}

// ---------------------------------------------------------------------------
// Plug-in description tests

TEST(PluginDescription, IsWellFormedInEsxcliFormat) {
   const Plugin &p = plugin();
   ASSERT_TRUE(p.parsed) << PLUGIN_FILE << " is not well-formed XML";
   EXPECT_EQ(p.rootName, "plugin");
   EXPECT_EQ(p.rootNs, PLUGIN_NS);
   EXPECT_FALSE(p.version.empty());

   // Every namespace once, each under a declared parent; every command in a
   // declared namespace.
   std::set<std::string> declared;
   for (const std::string &ns : p.namespaces) {
      EXPECT_TRUE(declared.insert(ns).second) << "namespace twice: " << ns;
      EXPECT_FALSE(p.namespaceDescriptions.at(ns).empty()) << ns;
      const size_t dot = ns.rfind('.');
      if (dot != std::string::npos) {
         EXPECT_TRUE(declared.count(ns.substr(0, dot))) << ns;
      }
   }
   EXPECT_TRUE(declared.count("tarvex"));
   for (const PluginCommand &c : p.commands) {
      const size_t dot = c.path.rfind('.');
      ASSERT_NE(dot, std::string::npos) << c.path;
      EXPECT_TRUE(declared.count(c.path.substr(0, dot))) << c.path << ": namespace not declared";
      EXPECT_FALSE(c.description.empty()) << c.path;
      // Either one text, shown as it is, or a list of typed records shown
      // as a table whose columns the fields hint names, each a field of
      // the structure (esxcli refuses a hint naming any other).
      EXPECT_NE(c.stringOutput, c.listOutput) << c.path << ": its declared output is neither a "
                                                 "string nor a list of structures";
      if (c.stringOutput) {
         EXPECT_EQ(c.formatter, "simple") << c.path;
         EXPECT_TRUE(c.formatParameters.empty()) << c.path;
      }
      if (c.listOutput) {
         EXPECT_EQ(c.formatter, "table") << c.path;
         EXPECT_FALSE(c.typeName.empty()) << c.path;
         ASSERT_FALSE(c.fields.empty()) << c.path;
         std::string names;
         std::set<std::string> unique;
         for (const Field &f : c.fields) {
            names += (names.empty() ? "" : ",") + f.name;
            EXPECT_TRUE(unique.insert(f.name).second) << c.path << ": field twice: " << f.name;
            EXPECT_TRUE(f.type == "string" || f.type == "int" || f.type == "bool")
                << c.path << ": field " << f;
         }
         const std::map<std::string, std::string> hint = {{"fields:" + c.typeName, names}};
         EXPECT_EQ(c.formatParameters, hint) << c.path;
      }
      for (const Parameter &prm : c.parameters) {
         EXPECT_TRUE(std::regex_match(prm.name, std::regex("[a-z]+"))) << c.path << " " << prm.name;
         EXPECT_TRUE(prm.type == "string" || prm.type == "int") << c.path << " " << prm.name;
         EXPECT_TRUE(prm.required == "true" || prm.required == "false") << c.path << " " << prm.name;
         EXPECT_FALSE(prm.help.empty()) << c.path << " " << prm.name;
      }
   }
   // Every namespace leads to at least one command.
   for (const std::string &ns : p.namespaces) {
      bool used = false;
      for (const PluginCommand &c : p.commands) used |= c.path.rfind(ns + ".", 0) == 0;
      EXPECT_TRUE(used) << "namespace without commands: " << ns;
   }
}

// Every command of the table is in the plug-in file but those that print
// plain text, which esxcli would take for XML: the program prints them
// without the envelope, and vm-support runs them, not esxcli.
TEST(PluginDescription, HasExactlyTheProgramsCommands) {
   std::map<std::string, int> described;
   for (const PluginCommand &c : plugin().commands) described[c.path]++;
   ASSERT_FALSE(described.empty());
   for (const auto &[name, n] : described) {
      EXPECT_EQ(n, 1) << name << ": described " << n << " times";
      EXPECT_TRUE(programKnows(name)) << name << ": not a command of the program";
      // The program matches the whole name: a longer one is unknown.
      EXPECT_FALSE(programKnows(name + "x")) << name << "x: known to the program";
   }
   size_t plain = 0;
   for (const Command &c : COMMANDS) {
      EXPECT_NE(described.count(c.name) > 0, c.plainText)
          << c.name << (c.plainText ? ": plain text, yet in the plug-in file" : ": not in the plug-in file");
      if (!c.plainText) continue;
      plain++;
      Invocation inv;
      inv.args = {c.name};
      const Result r = runBinary(binary64(), inv);
      EXPECT_EQ(r.status, EXIT_DONE) << c.name;
      EXPECT_FALSE(r.out.empty()) << c.name;
      EXPECT_EQ(r.out.find('<'), std::string::npos) << c.name << ": prints XML\n" << r.out.substr(0, 200);
   }
   EXPECT_EQ(plain, 1u) << "the support report is the one command outside the plug-in file";
}

TEST(PluginDescription, ParametersAreTheOptionLettersOfEachCommand) {
   ASSERT_FALSE(plugin().commands.empty());
   for (const PluginCommand &c : plugin().commands) {
      const std::set<char> letters = programOptionLetters(c.path);
      // Every command that takes options names its port.
      if (!c.parameters.empty()) {
         EXPECT_TRUE(letters.count('n')) << c.path;
      }
      std::set<char> covered;
      std::set<std::string> names;
      for (const Parameter &prm : c.parameters) {
         ASSERT_EQ(prm.shortname.size(), 1u) << c.path << " " << prm.name;
         const char letter = prm.shortname[0];
         EXPECT_TRUE(letters.count(letter))
             << c.path << ": -" << letter << " (--" << prm.name << ") is no option of the program";
         EXPECT_TRUE(programTakes(c.path, "--" + prm.name))
             << c.path << ": --" << prm.name << " is no option name of the program";
         EXPECT_TRUE(covered.insert(letter).second) << c.path << ": -" << letter << " twice";
         EXPECT_TRUE(names.insert(prm.name).second) << c.path << ": --" << prm.name << " twice";
      }
      for (char letter : letters)
         EXPECT_TRUE(covered.count(letter)) << c.path << ": option -" << letter << " has no parameter";
   }
}

// The program is run as INSTALLED ARGV1 COMMAND, then once for each
// parameter and for nothing else: a required one as "-x $val{name}", an
// optional one only inside "$if{name, -x $val{name}}", so that it reaches
// the program only when the user gave it.
TEST(PluginDescription, ExecutePassesCommandNameThenEveryParameter) {
   for (const PluginCommand &c : plugin().commands) {
      const ExecuteLine e = parseExecute(c.execute);
      ASSERT_EQ(e.head.size(), 3u) << c.path << ": " << c.execute;
      EXPECT_EQ(e.head[0], INSTALLED_PROGRAM) << c.path;
      EXPECT_NE(e.head[1][0], '-') << c.path << ": the ignored first argument must be a plain word";
      EXPECT_EQ(e.head[2], c.path) << c.path << ": the command name must be the second argument";
      EXPECT_EQ(e.unparsed, "") << c.path << ": not an option of one parameter";
      std::map<std::string, PassedOption> passed; // by short name
      for (const PassedOption &o : e.options)
         EXPECT_TRUE(passed.emplace(o.letter, o).second) << c.path << ": -" << o.letter << " twice";
      EXPECT_EQ(passed.size(), c.parameters.size()) << c.path;
      for (const Parameter &prm : c.parameters) {
         const PassedOption &o = passed[prm.shortname];
         EXPECT_EQ(o.name, prm.name)
             << c.path << ": -" << prm.shortname << " must carry $val{" << prm.name << "}";
         EXPECT_EQ(o.onlyIfGiven, prm.required == "false")
             << c.path << ": --" << prm.name << (o.onlyIfGiven ? " is required but inside $if"
                                                                : " is optional but outside $if");
         if (o.onlyIfGiven) {
            EXPECT_EQ(o.ifName, prm.name) << c.path << ": $if must test " << prm.name;
         }
      }
   }
}

// Values a person would give on the built-in default host (vmnic4 is a
// zormi port, so the VF commands work on it too).
const std::map<std::string, std::string> SAMPLE_VALUES = {
    {"vmnic", "vmnic4"}, {"address", "100"}, {"count", "2"},        {"value", "1f"},
    {"offset", "10"},    {"length", "20"},   {"vfid", "1"},         {"trusted", "true"},
    {"spoofchk", "false"},
};

// A parameter is required exactly where the program cannot do without the
// option, and an optional one left out works as the option not given,
// whether it is left out or passed as the "{name}" placeholder.
TEST(PluginDescription, RequiredWhereTheProgramNeedsTheOption) {
   for (const PluginCommand &c : plugin().commands) {
      const std::vector<std::string> full = esxcliArguments(c, SAMPLE_VALUES);
      Invocation inv;
      inv.args = full;
      const Result complete = runBinary(binary64(), inv);
      EXPECT_FALSE(reportsError(complete.out)) << describe(full) << "\n" << complete.out;
      for (const Parameter &prm : c.parameters) {
         ASSERT_TRUE(SAMPLE_VALUES.count(prm.name)) << "no sample value for --" << prm.name;
         std::map<std::string, std::string> values = SAMPLE_VALUES;
         values.erase(prm.name);
         Invocation dropped;
         dropped.args = esxcliArguments(c, values);
         const Result absent = runBinary(binary64(), dropped);
         if (prm.required == "true") {
            EXPECT_TRUE(reportsError(absent.out))
                << describe(dropped.args) << ": works without --" << prm.name
                << ", so it need not be required\n" << absent.out;
            continue;
         }
         Invocation placeholder;
         placeholder.args = esxcliArguments(c, values, true);
         const Result leftOut = runBinary(binary64(), placeholder);
         EXPECT_FALSE(reportsError(absent.out))
             << describe(dropped.args) << ": fails without --" << prm.name
             << ", so it must be required\n" << absent.out;
         EXPECT_EQ(leftOut.out, absent.out)
             << describe(placeholder.args) << ": the placeholder is not taken as absent";
      }
   }
}

// A range that esxcli checks must be the range the program enforces, so
// that esxcli refuses nothing the program takes and lets nothing through
// that it refuses: just outside the range the program itself prints its
// refusal, just inside it does not. VF numbers: 0 to 254 on a zormi port of
// 255 VFs, the most a device can report. EEPROM lengths: 0 to 4096, the
// room of one answer. Counts carry no range: the register window decides.
struct Enforced {
   long long min, max;
   std::string refusal; // what the program prints outside the range
};

TEST(PluginDescription, RangesAreTheBoundsTheProgramEnforces) {
   const std::map<std::pair<std::string, std::string>, Enforced> enforced = {
       {{SRIOV_VF_SET, "vfid"}, {0, 254, INVALID_VF_ID}},
       {{SRIOV_VF_GET, "vfid"}, {0, 254, INVALID_VF_ID}},
       {{EEPROM_READ, "length"}, {0, 4096, LENGTH_OUT_OF_RANGE}},
   };
   json host = defaultHost();
   host["families"]["zormi"]["devices"][0]["numVfs"] = 255;
   size_t checked = 0;
   for (const PluginCommand &c : plugin().commands) {
      for (const Parameter &prm : c.parameters) {
         const auto bounds = enforced.find({c.path, prm.name});
         if (bounds == enforced.end()) {
            EXPECT_EQ(prm.constraints, 0) << c.path << " --" << prm.name << ": no range to enforce";
            continue;
         }
         checked++;
         const Enforced &e = bounds->second;
         EXPECT_EQ(prm.constraints, 1) << c.path << " --" << prm.name;
         ASSERT_TRUE(prm.range) << c.path << " --" << prm.name << ": no range constraint";
         EXPECT_EQ(*prm.range, std::make_pair(e.min, e.max)) << c.path << " --" << prm.name;
         for (long long v : {e.min - 1, e.min, e.max, e.max + 1}) {
            std::map<std::string, std::string> values = SAMPLE_VALUES;
            values[prm.name] = std::to_string(v);
            Invocation inv;
            inv.host = host;
            inv.args = esxcliArguments(c, values);
            const Result r = runBinary(binary64(), inv);
            if (v < e.min || v > e.max) {
               EXPECT_NE(r.out.find(e.refusal), std::string::npos)
                   << describe(inv.args) << ": not refused\n" << r.out;
            } else {
               EXPECT_FALSE(reportsError(r.out)) << describe(inv.args) << "\n" << r.out;
            }
         }
      }
   }
   EXPECT_EQ(checked, enforced.size()) << "a command or parameter of the table is not described";
}

// A command with typed output prints, inside <output>, exactly one list of
// the declared structures, each record holding the declared fields in
// order, each value in the element of its declared type.
TEST(PluginDescription, TypedOutputIsWhatTheProgramPrints) {
   size_t typed = 0;
   for (const PluginCommand &c : plugin().commands) {
      if (!c.listOutput) continue;
      typed++;
      Invocation inv;
      inv.args = esxcliArguments(c, SAMPLE_VALUES);
      const Result r = runBinary(binary64(), inv);
      EXPECT_EQ(r.status, 0) << describe(inv.args);
      xmlDoc *doc = xmlReadMemory(r.out.data(), static_cast<int>(r.out.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
      ASSERT_NE(doc, nullptr) << describe(inv.args) << ": not XML\n" << r.out;
      const std::vector<xmlNode *> top = elements(xmlDocGetRootElement(doc));
      ASSERT_EQ(top.size(), 1u) << describe(inv.args) << "\n" << r.out;
      EXPECT_EQ(nameOf(top[0]), "list");
      EXPECT_EQ(attr(top[0], "type"), "structure");
      size_t records = 0;
      for (xmlNode *s : elements(top[0])) {
         records++;
         EXPECT_EQ(nameOf(s), "structure");
         EXPECT_EQ(attr(s, "typeName"), c.typeName);
         std::vector<Field> printed;
         for (xmlNode *f : elements(s)) {
            EXPECT_EQ(nameOf(f), "field");
            printed.push_back(fieldOf(f));
         }
         EXPECT_EQ(printed, c.fields) << describe(inv.args) << ": record " << records;
      }
      EXPECT_GT(records, 0u) << describe(inv.args) << ": no record on the built-in host";
      xmlFreeDoc(doc);
   }
   EXPECT_GT(typed, 0u) << "no command with typed output";
}

// ---------------------------------------------------------------------------
// The help against the plug-in description and the command table

// One option line of the help: "  -x, --name TAKES  (required)".
struct HelpOption {
   std::string letter, name, takes, required;
};

// A command's part: its name, then its option lines or "  (no options)",
// then for a command that prints plain text the line that says so.
struct HelpPart {
   std::string command;
   std::vector<HelpOption> options;
   bool noOptions = false;
   bool plainText = false;
   std::string text; // the part as printed
};

struct HelpText {
   std::vector<std::string> usage;   // the lines before the first empty one
   std::vector<HelpPart> parts;
   std::vector<std::string> unparsed; // lines of no form above
};

HelpText parseHelp(const std::string &out) {
   HelpText h;
   const std::regex option(R"(^  -([a-zA-Z]), --([a-z]+) (\S+)  \((required|optional)\)$)");
   bool inUsage = true;
   HelpPart *part = nullptr;
   for (const std::string &line : splitLines(out)) {
      std::smatch m;
      if (line.empty()) {
         inUsage = false;
         part = nullptr;
      } else if (inUsage) {
         h.usage.push_back(line);
      } else if (!part) {
         h.parts.push_back({line, {}, false, false, line + "\n"});
         part = &h.parts.back();
      } else if (std::regex_match(line, m, option)) {
         part->options.push_back({m[1], m[2], m[3], m[4] == "required" ? "true" : "false"});
         part->text += line + "\n";
      } else if (line + "\n" == HELP_NO_OPTIONS && part->options.empty() && !part->noOptions) {
         part->noOptions = true;
         part->text += line + "\n";
      } else if (line + "\n" == HELP_PLAIN_TEXT && !part->plainText) {
         part->plainText = true;
         part->text += line + "\n";
      } else {
         h.unparsed.push_back(line);
      }
   }
   return h;
}

Result runHelp(const std::vector<std::string> &args) {
   Invocation inv;
   inv.args = args;
   return runBinary(binary64(), inv);
}

// Every command of the plug-in file is in the help once, with exactly its
// parameters in order: long name, short name, required or not (and an int
// parameter takes a NUMBER, a string one something else); the help has no
// other command. Its commands and options are the command table's, and
// the usage after an unknown command lists the same commands in order.
TEST(PluginDescription, HelpShowsEveryCommandWithItsParameters) {
   const Result r = runHelp({"--help"});
   EXPECT_EQ(r.status, 0);
   EXPECT_EQ(r.err, "");
   const HelpText help = parseHelp(r.out);
   EXPECT_EQ(help.unparsed, std::vector<std::string>{}) << r.out;
   ASSERT_FALSE(help.usage.empty()) << r.out;

   std::map<std::string, const HelpPart *> parts;
   std::vector<std::string> helpCommands;
   for (const HelpPart &p : help.parts) {
      EXPECT_TRUE(parts.emplace(p.command, &p).second) << p.command << ": twice in the help";
      helpCommands.push_back(p.command);
      EXPECT_NE(p.noOptions, !p.options.empty()) << p.command << ": neither options nor none";
   }
   ASSERT_FALSE(plugin().commands.empty());
   std::set<std::string> described;
   for (const PluginCommand &c : plugin().commands) {
      described.insert(c.path);
      const auto part = parts.find(c.path);
      if (part == parts.end()) {
         ADD_FAILURE() << c.path << ": not in the help";
         continue;
      }
      // Letter, long name and whether it is required, in order.
      using Shown = std::tuple<std::string, std::string, std::string>;
      std::vector<Shown> declared, shown;
      for (const Parameter &prm : c.parameters)
         declared.emplace_back(prm.shortname, prm.name, prm.required);
      for (const HelpOption &o : part->second->options)
         shown.emplace_back(o.letter, o.name, o.required);
      EXPECT_EQ(shown, declared) << c.path;
      for (size_t i = 0; i < c.parameters.size() && i < part->second->options.size(); i++) {
         const Parameter &prm = c.parameters[i];
         const std::string &takes = part->second->options[i].takes;
         EXPECT_EQ(takes == "NUMBER", prm.type == "int")
             << c.path << " --" << prm.name << " of type " << prm.type << " takes " << takes;
      }
   }
   // The help's other commands are those the table has print plain text,
   // and the help says so of them alone.
   for (const HelpPart &p : help.parts) {
      const Command *row = commandNamed(p.command);
      const bool plain = row && row->plainText;
      EXPECT_EQ(p.plainText, plain) << p.command << ": plain text or not, as the table has it";
      EXPECT_NE(described.count(p.command) > 0, plain)
          << p.command << (plain ? ": plain text, yet in the plug-in file" : ": in the help, not in the plug-in file");
   }

   // The command table, in its order.
   std::vector<std::string> table;
   for (const Command &c : COMMANDS) {
      table.push_back(c.name);
      const auto part = parts.find(c.name);
      if (part == parts.end()) continue;
      std::string letters, required;
      std::vector<std::string> names;
      for (const HelpOption &o : part->second->options) {
         letters += o.letter;
         names.push_back(o.name);
         if (o.required == "true") required += o.letter;
      }
      EXPECT_EQ(letters, c.letters) << c.name;
      EXPECT_EQ(names, c.longNames) << c.name;
      EXPECT_EQ(required, c.required) << c.name;
   }
   EXPECT_EQ(helpCommands, table);

   // The usage: its first line is the help's, then the same commands.
   const Result unknown = runHelp({"tarvex.register.peek"});
   const std::vector<std::string> lines = splitLines(unknown.err);
   ASSERT_GE(lines.size(), 2u) << unknown.err;
   EXPECT_EQ(lines[0], "tarvex_cli: unknown command 'tarvex.register.peek'");
   EXPECT_EQ(lines[1], help.usage[0]);
   std::vector<std::string> usageCommands;
   for (size_t i = 2; i < lines.size(); i++) {
      EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << "usage line " << lines[i];
      usageCommands.push_back(lines[i].substr(std::min<size_t>(2, lines[i].size())));
   }
   EXPECT_EQ(usageCommands, helpCommands);

   // A command's own help is its part of the whole.
   for (const HelpPart &p : help.parts) {
      const Result one = runHelp({p.command, "--help"});
      EXPECT_EQ(one.status, 0) << p.command;
      EXPECT_EQ(one.out, p.text) << p.command;
   }
}

// ---------------------------------------------------------------------------
// The user guide
//
// An example is a fenced block whose run line is
// "$ ./tarvex ARGS", or "$ VMKSIM_HOST=FILE ./tarvex ARGS" to run on the
// host in FILE, either of them ending in " 2>ERRFILE" where standard error
// is shown; its other lines are the exact output of tarvex_cli tarvex
// ARGS (on the built-in default host without VMKSIM_HOST). A line
// "... (N lines not shown)" stands for N lines of output. The output may
// be followed by the lines "$ echo $?" and the exit status (without them
// the status is 0), then by "$ cat ERRFILE" and the whole standard error;
// without " 2>ERRFILE" standard error is empty. A block may open with
// host files, each written as "$ cat > FILE <<'EOF'", its lines, "EOF"; a
// file written in a block serves its example and every later one of the
// page, and each serves at least one. A fenced block of the single line
// "$ esxcli tarvex ..." gives the esxcli form of the example that follows
// it.

const std::string GUIDE_FILE = std::string(TARVEX_SOURCE_DIR) + "/docs/guide.md";
const std::string PLATFORM_FILE = std::string(TARVEX_SOURCE_DIR) + "/docs/simulated-platform.md";
const std::string ESXCLI_PROMPT = "$ esxcli ";
const std::string STATUS_PROMPT = "$ echo $?";
// The platform page's section whose host examples are the guide's fault
// hosts.
const std::string FAULT_SECTION = "Which request a fault reaches";

// The fenced blocks of a page; one left open fails the test.
std::vector<FencedBlock> pageBlocks(const std::string &file, const std::string &markdown) {
   const std::vector<FencedBlock> blocks = fencedBlocks(markdown);
   for (const FencedBlock &b : blocks)
      if (!b.closed) ADD_FAILURE() << file << " line " << b.line - 1 << ": fence not closed";
   return blocks;
}

// A block taken apart: the host files it writes, and its example if it
// has a run line.
struct Example {
   std::vector<std::pair<std::string, std::string>> files; // name, text
   bool runs = false;
   std::string hostFile; // "" for the built-in host
   std::vector<std::string> args;
   std::string errFile; // "" when standard error is not shown
   std::vector<std::string> out;
   int status = 0;
   std::vector<std::string> err;
   std::string problem; // what does not follow the form, or ""
};

Example parseExample(const FencedBlock &b) {
   Example e;
   const std::regex heredoc(R"(^\$ cat > (\S+) <<'EOF'$)");
   const std::regex run(R"(^\$ (?:VMKSIM_HOST=(\S+) )?\./tarvex (.*?)(?: 2>(\S+))?$)");
   size_t i = 0;
   std::smatch m;
   while (i < b.lines.size() && std::regex_match(b.lines[i], m, heredoc)) {
      const std::string name = m[1];
      std::string text;
      for (i++; i < b.lines.size() && b.lines[i] != "EOF"; i++) text += b.lines[i] + "\n";
      if (i == b.lines.size()) e.problem = name + ": no EOF line";
      else i++;
      e.files.emplace_back(name, text);
   }
   if (i == b.lines.size() || !std::regex_match(b.lines[i], m, run)) return e;
   e.runs = true;
   e.hostFile = m[1];
   e.args = splitWords(m[2]);
   e.errFile = m[3];
   for (i++; i < b.lines.size() && b.lines[i].rfind("$ ", 0) != 0; i++) e.out.push_back(b.lines[i]);
   if (i < b.lines.size() && b.lines[i] == STATUS_PROMPT) {
      if (i + 1 < b.lines.size()) e.status = std::stoi(b.lines[i + 1]);
      else e.problem = "no status after " + STATUS_PROMPT;
      i += 2;
   }
   if (i < b.lines.size() && !e.errFile.empty() && b.lines[i] == "$ cat " + e.errFile) {
      e.err.assign(b.lines.begin() + static_cast<long>(i) + 1, b.lines.end());
      i = b.lines.size();
   }
   if (i < b.lines.size()) e.problem = "unexpected line: " + b.lines[i];
   else if (!e.errFile.empty() && e.err.empty())
      e.problem = "standard error goes to " + e.errFile + " but is not shown";
   return e;
}

bool isExample(const FencedBlock &b) { return parseExample(b).runs; }

bool isEsxcliLine(const FencedBlock &b) {
   return b.lines.size() == 1 && b.lines[0].rfind(ESXCLI_PROMPT, 0) == 0;
}

// Compares output with the expected lines, where an elision line stands
// for exactly its number of lines.
void expectOutput(const std::string &where, const std::vector<std::string> &expected,
                  const std::string &out) {
   ASSERT_TRUE(!out.empty() && out.back() == '\n') << where << ": output does not end a line";
   const std::vector<std::string> actual = splitLines(out);
   std::vector<std::string> wanted;
   std::vector<bool> elided;
   const std::regex elision(R"(^\.\.\. \((\d+) lines not shown\)$)");
   for (const std::string &line : expected) {
      std::smatch m;
      if (std::regex_match(line, m, elision)) {
         const int n = std::stoi(m[1]);
         EXPECT_GT(n, 1) << where << ": eliding " << n << " lines gains nothing";
         wanted.insert(wanted.end(), n, "");
         elided.insert(elided.end(), n, true);
      } else {
         wanted.push_back(line);
         elided.push_back(false);
      }
   }
   ASSERT_EQ(actual.size(), wanted.size()) << where << ": the output has another number of lines\n"
                                           << out;
   for (size_t i = 0; i < wanted.size(); i++)
      if (!elided[i]) {
         EXPECT_EQ(actual[i], wanted[i]) << where << ": output line " << i + 1;
      }
}

// The host files a page writes, by name, as their text.
std::map<std::string, std::string> hostFiles(const std::string &file) {
   std::map<std::string, std::string> files;
   for (const FencedBlock &b : pageBlocks(file, readFile(file)))
      for (const auto &[name, text] : parseExample(b).files) files[name] = text;
   return files;
}

// Runs every example of a markdown file; returns the commands shown.
std::set<std::string> checkExamples(const std::string &file) {
   const std::string markdown = readFile(file);
   EXPECT_FALSE(markdown.empty()) << file;
   std::set<std::string> shown;
   std::map<std::string, std::string> files; // written so far
   std::map<std::string, int> uses;
   int examples = 0;
   for (const FencedBlock &b : pageBlocks(file, markdown)) {
      const std::string where = file + " line " + std::to_string(b.line);
      const Example e = parseExample(b);
      EXPECT_EQ(e.problem, "") << where;
      for (const auto &[name, text] : e.files) {
         EXPECT_TRUE(files.emplace(name, text).second) << where << ": " << name << " written twice";
         EXPECT_TRUE(json::accept(text)) << where << ": " << name << " is not JSON";
         uses[name];
      }
      if (!e.runs) continue;
      examples++;
      EXPECT_FALSE(e.args.empty()) << where;
      if (e.args.empty()) continue;
      shown.insert(e.args[0]);
      Invocation inv;
      inv.args = e.args;
      if (!e.hostFile.empty()) {
         const auto host = files.find(e.hostFile);
         EXPECT_NE(host, files.end()) << where << ": " << e.hostFile << " is not written before";
         if (host == files.end()) continue;
         inv.hostText = host->second;
         uses[e.hostFile]++;
      }
      const Result r = runBinary(binary64(), inv);
      expectOutput(where, e.out, r.out);
      std::string err;
      for (const std::string &line : e.err) err += line + "\n";
      EXPECT_EQ(r.err, err) << where;
      EXPECT_EQ(r.status, e.status) << where;
   }
   EXPECT_GT(examples, 0) << file << ": no examples found";
   for (const auto &[name, n] : uses) EXPECT_GT(n, 0) << file << ": no example runs on " << name;
   return shown;
}

TEST(Guide, EveryExamplePrintsWhatTheGuideShows) {
   const std::set<std::string> shown = checkExamples(GUIDE_FILE);
   ASSERT_FALSE(plugin().commands.empty());
   for (const PluginCommand &c : plugin().commands)
      EXPECT_TRUE(shown.count(c.path)) << "the guide has no example of " << c.path;
}

// Each host of the platform page's fault section is a host file that an
// example of the guide runs on, so that the guide shows what its rules do.
TEST(Guide, PlatformPageFaultHostsAreRunInTheGuide) {
   std::vector<json> guideHosts;
   for (const auto &[name, text] : hostFiles(GUIDE_FILE)) guideHosts.push_back(json::parse(text));
   int hosts = 0;
   for (const FencedBlock &b : pageBlocks(PLATFORM_FILE, readFile(PLATFORM_FILE))) {
      if (b.section != FAULT_SECTION) continue;
      hosts++;
      const json host = json::parse(b.text());
      EXPECT_NE(std::find(guideHosts.begin(), guideHosts.end(), host), guideHosts.end())
          << PLATFORM_FILE << " line " << b.line << ": no example of the guide runs on this host";
   }
   EXPECT_GT(hosts, 0) << PLATFORM_FILE << ": no host example in the section " << FAULT_SECTION;
}

TEST(Guide, ReadmeExamplesPrintWhatTheReadmeShows) {
   checkExamples(std::string(TARVEX_SOURCE_DIR) + "/README.md");
}

TEST(Guide, DevelopmentPageExamplesPrintWhatThePageShows) {
   checkExamples(std::string(TARVEX_SOURCE_DIR) + "/docs/development.md");
}

// Each esxcli line names the command of the example after it and passes the
// same values under the long names of the plug-in description.
TEST(Guide, EsxcliFormMatchesTheDirectForm) {
   const std::vector<FencedBlock> blocks = pageBlocks(GUIDE_FILE, readFile(GUIDE_FILE));
   std::set<std::string> paired;
   for (size_t i = 0; i < blocks.size(); i++) {
      if (!isEsxcliLine(blocks[i])) continue;
      const std::string where = "guide line " + std::to_string(blocks[i].line);
      ASSERT_TRUE(i + 1 < blocks.size() && isExample(blocks[i + 1]))
          << where << ": an esxcli line must be followed by its direct form";
      const std::vector<std::string> esx = splitWords(blocks[i].lines[0].substr(2));
      const Example next = parseExample(blocks[i + 1]);
      EXPECT_EQ(next.hostFile, "") << where << ": the direct form runs on another host";
      const std::vector<std::string> &direct = next.args;
      std::string path;
      size_t k = 1;
      for (; k < esx.size() && esx[k].rfind("--", 0) != 0; k++) path += (path.empty() ? "" : ".") + esx[k];
      ASSERT_FALSE(direct.empty()) << where;
      EXPECT_EQ(direct[0], path) << where;
      const PluginCommand *c = plugin().find(path);
      ASSERT_NE(c, nullptr) << where << ": no command " << path << " in the plug-in";
      std::vector<std::string> expected = {path};
      for (; k + 1 < esx.size(); k += 2) {
         const Parameter *prm = nullptr;
         for (const Parameter &p : c->parameters)
            if ("--" + p.name == esx[k]) prm = &p;
         ASSERT_NE(prm, nullptr) << where << ": " << esx[k] << " is no parameter of " << path;
         expected.push_back("-" + prm->shortname);
         expected.push_back(esx[k + 1]);
      }
      EXPECT_EQ(k, esx.size()) << where << ": option without value";
      EXPECT_EQ(direct, expected) << where;
      for (const Parameter &p : c->parameters) {
         if (p.required == "true") {
            EXPECT_NE(std::find(esx.begin(), esx.end(), "--" + p.name), esx.end())
                << where << ": required --" << p.name << " missing";
         }
      }
      paired.insert(path);
   }
   ASSERT_FALSE(plugin().commands.empty());
   for (const PluginCommand &c : plugin().commands)
      EXPECT_TRUE(paired.count(c.path)) << "the guide gives no esxcli form of " << c.path;
}

} // namespace
