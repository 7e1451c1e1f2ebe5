// The bash completion script, written from the verbs and options that main()
// registered, so that it never falls behind them. Completes the verbs, each
// verb's options, the values of --format and --scale, and file names for
// -o, -i and the positionals named IN, OUT, BOUNDARY or FILE.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/verbs.h"

namespace cli {

namespace {

// Every option name of `verb` ("-f", "--format", ...), hidden ones left out;
// `values` gets those that take a value.
std::string OptionNames(const CLI::App& verb, std::string& values, bool& files) {
  std::string names;
  for (const CLI::Option* option : verb.get_options()) {
    if (option->get_positional()) {
      const std::string name = option->get_name(true);
      if (name == "IN" || name == "OUT" || name == "BOUNDARY" || name.find("FILE") != std::string::npos) {
        files = true;
      }
      continue;
    }
    if (option->get_group().empty()) continue;
    for (const std::string& s : option->get_snames()) {
      names += " -" + s;
      if (option->get_expected_max() > 0) values += "|-" + s;
    }
    for (const std::string& l : option->get_lnames()) {
      names += " --" + l;
      if (option->get_expected_max() > 0) values += "|--" + l;
    }
  }
  return names;
}

}  // namespace

void WriteBashCompletion(const CLI::App& app) {
  std::string verbs;
  std::string cases;
  for (const CLI::App* verb : app.get_subcommands([](const CLI::App* v) { return !v->get_group().empty(); })) {
    verbs += " " + verb->get_name();
    std::string values;
    bool files = false;
    const std::string names = OptionNames(*verb, values, files);
    cases += "    " + verb->get_name() + ")\n      opts=\"" + names.substr(names.empty() ? 0 : 1) + "\"\n";
    cases += "      values=\"" + values.substr(values.empty() ? 0 : 1) + "\"\n";
    cases += std::string("      files=") + (files ? "1" : "0") + " ;;\n";
  }
  std::string script =
      "# bash completion for velmorin-cli (written by velmorin-cli --bash-completion)\n"
      "_velmorin_cli() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local verb= opts= values= files=0 i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${COMP_WORDS[i]} in -*) ;; *) verb=${COMP_WORDS[i]}; break ;; esac\n"
      "  done\n"
      "  case $verb in\n"
      "    '')\n"
      "      COMPREPLY=($(compgen -W \"" + verbs.substr(1) + " --help --version\" -- \"$cur\"))\n"
      "      return ;;\n" +
      cases +
      "    *) return ;;\n"
      "  esac\n"
      "  case $prev in\n"
      "    -f|--format) COMPREPLY=($(compgen -W \"text tsv csv json\" -- \"$cur\")); return ;;\n"
      "    -o|--output|-i|--input) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
      "    -s|--scale)\n"
      "      COMPREPLY=($(compgen -W \"1000000 500000 250000 100000 50000 25000 10000 5000 2000 1000 500\" "
      "-- \"$cur\"))\n"
      "      return ;;\n"
      "  esac\n"
      "  if [[ -n $values && $prev == -* ]] && [[ \"|$values|\" == *\"|$prev|\"* ]]; then return; fi\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
      "  elif [[ $files == 1 ]]; then\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -o filenames -F _velmorin_cli velmorin-cli\n";
  std::fwrite(script.data(), 1, script.size(), stdout);
  std::fflush(stdout);
}

}  // namespace cli
