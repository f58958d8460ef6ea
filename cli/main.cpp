// brevanto-cli: the engine of the Brevanto MP3 Cutter without a window.

#include <algorithm>
#include <exception>
#include <iostream>

#include "CliCommand.h"

#ifndef BREVANTO_VERSION
#define BREVANTO_VERSION "0.0.0"
#endif

namespace cli {
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace cli

namespace {

void PrintHelp(std::ostream& out) {
  auto commands = cli::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const cli::Command& a, const cli::Command& b) { return a.name < b.name; });
  out << "Usage: brevanto-cli COMMAND [ARGS...]\n"
         "       brevanto-cli --help | --version\n\n"
         "Commands:\n";
  for (const auto& c : commands) out << "  brevanto-cli " << c.usage << "\n      " << c.summary << "\n";
  out << "\nExit status: 0 success, 1 failure (message on standard error), 2 wrong command line.\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintHelp(std::cerr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp(std::cout);
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "brevanto-cli " << BREVANTO_VERSION << "\n";
    return 0;
  }
  const auto& commands = cli::Commands();
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const cli::Command& c) { return c.name == args[0]; });
  if (it == commands.end()) {
    std::cerr << "brevanto-cli: unknown command '" << args[0] << "'\n\n";
    PrintHelp(std::cerr);
    return 2;
  }
  try {
    return it->run(cli::Args(args.begin() + 1, args.end()));
  } catch (const cli::UsageError& e) {
    std::cerr << "brevanto-cli " << it->name << ": " << e.what() << "\nUsage: brevanto-cli " << it->usage
              << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::string message = e.what();
    std::replace(message.begin(), message.end(), '\n', ' ');
    std::cerr << "brevanto-cli " << it->name << ": " << message << "\n";
    return 1;
  }
}
