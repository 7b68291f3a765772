#pragma once
// molvik-cli's commands, one row each: the word that chooses it, its line in the program's
// help, and what runs it. The program, its help and their tests all go by this table, so a
// new command is one row and one runner.

#include <QString>
#include <QStringList>
#include <span>
#include <string>

// Runs a command on the arguments after its word, and returns the exit code. argc and argv
// are the program's, for the application object the runner makes once its command line has
// been read; the runner prints its own options' help on --help.
using TCommandRunner = int (*)(int& argc, char** argv, const QStringList& arguments);

struct TCommand {
  const char* Name;
  const char* Summary;  // one line
  TCommandRunner Run;
};

std::span<const TCommand> Commands();
// The row of a command word; nullptr for none.
const TCommand* FindCommand(const QString& name);

// molvik-cli --help: every command of the table, with its summary.
std::string ProgramHelp();
