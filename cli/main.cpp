// brevanto-cli: the engine of the Brevanto MP3 Cutter without a window.
//
// Built twice. brevanto-cli itself holds only the commands that need no decoder, sound server,
// cipher or Qt (cut, frames, split, lrc, and info where the frame headers tell), so that they
// start as fast as a plain C++ program;
// every other command, and the help that lists them all, runs in brevanto-cli-engine, which holds
// every command and which this one runs in its own place (exec), as git runs its sub-programs.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "AtomicFile.h"
#include "CliCommand.h"
#include "CliInfo.h"
#include "CliScan.h"
#include "StreamErrors.h"

#ifndef BREVANTO_VERSION
#define BREVANTO_VERSION "0.0.0"
#endif

namespace cli {
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

void FlushStandardOutput() {
  std::cout.flush();
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || std::cout.fail();
  const int error = errno != 0 ? errno : EIO;
  if (failed) throw EWriteError("standard output", std::strerror(error));
}
}  // namespace cli

namespace {

// An interrupted cut takes its temporary file with it; the default action then ends the process
// as the signal asks (SA_RESETHAND), so the caller sees how it ended.
void OnEndingSignal(int Signal) {
  RemoveUnfinishedFiles();
  ::raise(Signal);
}

void HandleSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      ::sigaction(signal, &action, nullptr);
  }
  // A write past the file size limit then fails with EFBIG, an error like any other, instead of
  // ending the process with its temporary file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
}

// A closed standard stream would be taken by the next file opened, and output meant for it would
// go into that file; a descriptor of /dev/null open the other way round makes every use fail.
void GuardStandardStreams() {
  for (const int fd : {0, 1, 2}) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

// Control characters of a text that names files or echoes arguments, written as escapes the way
// `ls -b` writes them: a name holding an escape sequence must not drive the user's terminal.
std::string EscapeControls(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + ((byte >> 3) & 7)), static_cast<char>('0' + (byte & 7)),
                            '\0'};
      out += octal;
    }
  }
  return out;
}

}  // namespace

std::string cli::EscapeControls(const std::string& Text) { return ::EscapeControls(Text); }

namespace {

// The error's message, with the file and the system's reason where the error knows them.
std::string Describe(const std::exception& Error) { return EscapeControls(DescribeError(Error)); }

// Ends a run whose output is all written; exit 1 with a message when standard output failed.
int Finish(const std::string& Prefix, int Status) {
  try {
    cli::FlushStandardOutput();
  } catch (const std::exception& e) {
    std::cerr << Prefix << ": " << Describe(e) << "\n";
    return 1;
  }
  return Status;
}

void PrintHelp(std::ostream& out) {
  auto commands = cli::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const cli::Command& a, const cli::Command& b) { return a.name < b.name; });
  out << "Usage: brevanto-cli COMMAND [ARGS...]\n"
         "       brevanto-cli --help | --version\n\n"
         "Commands:\n";
  for (const auto& c : commands) out << "  brevanto-cli " << c.usage << "\n      " << c.summary << "\n";
  out << "\nOptions that take a value take it as --option VALUE or --option=VALUE.\n"
         "brevanto-cli COMMAND --help or brevanto-cli help COMMAND tells one command's usage.\n"
         "\nExit status: 0 success, 1 failure (message on standard error), 2 wrong command line.\n";
}

void PrintCommandHelp(const cli::Command& Command, std::ostream& out) {
  out << "Usage: brevanto-cli " << Command.usage << "\n" << Command.summary << "\n";
}

// One line, not the whole help, which would bury the mistake.
int UnknownCommand(const std::string& Name) {
  std::cerr << "brevanto-cli: unknown command '" << EscapeControls(Name) << "'; see 'brevanto-cli --help'\n";
  return 2;
}

const cli::Command* FindCommand(const std::string& Name) {
  const auto& commands = cli::Commands();
  const auto it =
      std::find_if(commands.begin(), commands.end(), [&](const cli::Command& c) { return c.name == Name; });
  return it == commands.end() ? nullptr : &*it;
}

bool TakesValue(const cli::Command& Command, const std::string& Option) {
  return std::find(Command.valueOptions.begin(), Command.valueOptions.end(), Option) !=
         Command.valueOptions.end();
}

// --option=VALUE made --option VALUE for the options that take a value; anything after "--" is
// passed on as it is. Sets WantsHelp when --help or -h stands where an option may.
cli::Args NormaliseArgs(const cli::Command& Command, const cli::Args& Args, bool& WantsHelp) {
  cli::Args out;
  WantsHelp = false;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    if (a == "--") {
      out.insert(out.end(), Args.begin() + static_cast<std::ptrdiff_t>(i), Args.end());
      break;
    }
    const std::size_t equals = a.find('=');
    if (a.rfind("--", 0) == 0 && equals != std::string::npos && TakesValue(Command, a.substr(0, equals))) {
      out.push_back(a.substr(0, equals));
      out.push_back(a.substr(equals + 1));
      continue;
    }
    out.push_back(a);
    if (a == "--help" || a == "-h") WantsHelp = true;
    // An option's value is never taken for --help, nor for another option.
    if (TakesValue(Command, a) && i + 1 < Args.size()) out.push_back(Args[++i]);
  }
  return out;
}

#ifdef BREVANTO_CLI_LEAN
// The folder of this program's file, with its trailing slash; empty when the system cannot say.
std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string self(path, static_cast<std::size_t>(n));
  return self.substr(0, self.find_last_of('/') + 1);
}

// Replaces this process with the engine program, the arguments passed on as they are. It lies
// where the installation puts it relative to this program, or beside it in the build tree.
// Returns only when neither can be run.
int RunEngine(char** argv) {
  const std::string folder = ProgramFolder();
  const std::string installed = folder + BREVANTO_CLI_ENGINE_RELATIVE;
  ::execv(installed.c_str(), argv);
  const int error = errno;
  ::execv((folder + "brevanto-cli-engine").c_str(), argv);
  std::cerr << "brevanto-cli: cannot run " << installed << ": " << std::strerror(error) << "\n";
  return 1;
}

char** commandLine = nullptr;  // main's argv, for a command that hands itself over to the engine
#endif

}  // namespace

#ifdef BREVANTO_CLI_LEAN
int cli::DecodedInfo(const std::string& /*Path*/) {
  FlushStandardOutput();
  return RunEngine(commandLine);
}

int cli::HandOverToEngine() {
  FlushStandardOutput();
  return RunEngine(commandLine);
}
#endif

namespace {

int RunCommandLine(int argc, char** argv) {
  GuardStandardStreams();
  std::vector<std::string> args(argv + 1, argv + argc);
#ifdef BREVANTO_CLI_LEAN
  commandLine = argv;
  {
    const auto& own = cli::Commands();
    const auto isOwn = [&](const std::string& name) {
      return std::any_of(own.begin(), own.end(), [&](const cli::Command& c) { return c.name == name; });
    };
    const bool here = !args.empty() && (args[0] == "--version" || isOwn(args[0]) ||
                                        (args[0] == "help" && args.size() == 2 && isOwn(args[1])));
    if (!here) return RunEngine(argv);
  }
#endif
  HandleSignals();
  if (args.empty()) {
    PrintHelp(std::cerr);
    return 2;
  }
  const bool asksHelp = args[0] == "--help" || args[0] == "-h" || args[0] == "help";
  if (asksHelp && args.size() == 2) {
    const cli::Command* command = FindCommand(args[1]);
    if (command == nullptr) return UnknownCommand(args[1]);
    PrintCommandHelp(*command, std::cout);
    return Finish("brevanto-cli", 0);
  }
  if (asksHelp) {
    if (args.size() > 2) {
      std::cerr << "brevanto-cli: " << args[0] << " takes at most one COMMAND; see 'brevanto-cli --help'\n";
      return 2;
    }
    PrintHelp(std::cout);
    return Finish("brevanto-cli", 0);
  }
  if (args[0] == "--version") {
    std::cout << "brevanto-cli " << BREVANTO_VERSION << "\n";
    return Finish("brevanto-cli", 0);
  }
  const cli::Command* it = FindCommand(args[0]);
  if (it == nullptr) return UnknownCommand(args[0]);
  const std::string prefix = "brevanto-cli " + it->name;
  bool wantsHelp = false;
  const cli::Args commandArgs = NormaliseArgs(*it, cli::Args(args.begin() + 1, args.end()), wantsHelp);
  if (wantsHelp) {
    PrintCommandHelp(*it, std::cout);
    return Finish(prefix, 0);
  }
  try {
    errno = 0;
    return Finish(prefix, it->run(commandArgs));
  } catch (const cli::UsageError& e) {
    std::cerr << "brevanto-cli " << it->name << ": " << EscapeControls(e.what()) << "\nUsage: brevanto-cli "
              << it->usage << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << prefix << ": " << Describe(e) << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Each command chooses how it walks its file: a cut walks what lies before its range on up to
  // four pool threads beside this one where four CPUs or more are usable, else on this thread
  // (CutWalk in cmd_cut.cpp); frames and split walk theirs on this thread.
  const int status = RunCommandLine(argc, argv);
#ifdef BREVANTO_CLI_QUICK_EXIT
  // All is written, synced and closed by now. Ending here spares the orderly exit of the worker
  // threads, each of which gives its stack back page by page, at a cost that a short cut feels.
  std::cout.flush();
  std::fflush(stdout);
  ::_exit(status);
#else
  return status;
#endif
}
