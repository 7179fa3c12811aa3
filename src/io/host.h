// What the programs need of the system they run on beyond reading and
// writing files (files.h): their arguments and standard streams, where their own
// program lies, how programs are named and found, and folders. Names are
// UTF-8 on every system.
#pragma once

#include <string>
#include <vector>

void binary_standard_streams();
// Standard input and output carry bytes as they are (Windows would turn
// "\n" into "\r\n" and stop reading at ^Z).

void utf8_arguments(int &argc, char **&argv);
// The program's arguments in UTF-8 (Windows gives them in the ANSI code
// page; elsewhere they are left as they are).

void unicode_console();
// Where standard output or error is a console (Windows), text reaches it as
// UTF-8 for the run, the console's own setting put back at exit, and that
// stream is buffered (fflush where the program waits); redirected output is
// untouched. Elsewhere nothing.

int terminal_columns();
// The width in columns of the terminal (console) standard output shows; 0
// when standard output is none.

unsigned console_page_for_run(bool output_is_console, bool error_is_console, unsigned current_page);
// The output code page unicode_console sets: UTF-8's (65001) when either
// stream is a console showing another page, else 0 (nothing to change).

void catch_end_requests();
// From now on a request from outside to end the program (SIGHUP, SIGTERM and
// SIGINT; on Windows the console closed, Ctrl+C, log-off and shutdown) only
// sets the flag end_requested reads. Windows ends a process once its handler
// returns: the handler gives the program END_REQUEST_WAIT_MS to finish
// (exit) first.

constexpr unsigned END_REQUEST_WAIT_MS = 4500;   // within the 5 s a closing console is given

bool end_requested();
// Such a request has come.

void keep_console_open();
// When the program's console is its own alone (Explorer started it on a
// double-click, and the window closes with the program): "Press a key to
// close this window." and a wait for a key, so that what the program wrote
// can be read. From a shell's console, and on other systems, nothing.

bool console_to_keep_open(unsigned console_processes, bool keys_readable);
// keep_console_open's choice: the console's only process is this one and a
// key can be read from it.

bool console_of_its_own();
// keep_console_open would wait for a key: the program was started in a
// console of its own (a double-click). False on other systems.

std::string command_line_program_text(const std::string &program, const std::string &folder);
// What a command-line program says when started by a double-click: that it
// is one, how to open cmd in folder, and "PROGRAM --help"; lines of at most
// 79 columns, CRLF-free.

std::string current_folder();
// The working folder's absolute path in the system's own form ("\" on
// Windows); "." when the system does not say.

std::string program_folder();
// The folder holding the running program's file (own_path's folder); "" when
// the system does not say.

std::string program_file_name(const char *program);
// The file name of a program: "quorvik" here, "quorvik.exe" on Windows.

std::vector<std::string> program_search_folders();
// The folders of PATH in order, an empty entry given as ".".

bool make_folder(const std::string &path);
// A new folder, open to all as the user's umask allows; false with errno set.

std::string sh_word(const std::string &text);
// text as one word of sh (which git runs its drivers with, on Windows too):
// quoted unless plainly safe.

std::string start_line(const std::string &folder, const std::string &program, const std::string &typed);
// The line that starts program in folder, for the user to paste into their
// shell from wherever they are: "cd FOLDER && TYPED" with sh's quoting,
// typed being how the user names program (the name PATH finds, or its
// path); on Windows cmd's cd /d "FOLDER" && "PROGRAM", both in full with
// "\", which changes the drive too and names the program whatever the
// folder holds.

std::string launcher_name(const char *program);
// The file in a folder a double-click on which starts program there:
// "quorvik.cmd" on Windows; "" on systems that need none.

std::string launcher_file(const std::string &program);
// What launcher_name's file holds: launcher_text in the console's own code
// page (Windows' OEM page), which cmd reads a batch file in, or in UTF-8
// where that page lacks a letter of program's name.

std::string launcher_text(const std::string &program, bool utf8);
// A batch file in cmd's words (CRLF) that starts program, given in full, in
// a console of its own in the folder the file lies in; with utf8 it first
// has cmd read the rest of the file as UTF-8.

std::string forwarder_text(const std::string &program, bool utf8);
// A batch file in cmd's words (CRLF) that runs program, given in full, in
// the console it is typed into, with every argument it was given, and ends
// with the program's status: so that a program not on PATH is found by
// its bare name in the folder the file lies in. With utf8 cmd reads the
// program's name as UTF-8, and the console's page is put back after.

std::string forwarder_file(const std::string &program);
// forwarder_text in the console's own code page, or in UTF-8 where that
// page lacks a letter of program's name (as launcher_file).

std::string command_word(const std::string &text);
// text as one word of the user's own command shell, to show in a command
// line they may copy: sh's quoting here, cmd's double quotes on Windows.

std::string in_folder(const std::string &folder, const std::string &name);
// folder/name as the user would write it: with "/", and on Windows with
// "\" throughout (its own form, which cmd and Explorer show).

int run_program(const std::vector<std::string> &argv, std::string &output);
// Runs the program argv[0], looked for along PATH, with the other arguments,
// and reads its standard output into output; the other streams are this
// program's. Its exit status, or -1 when it could not be started or did not
// end by exiting.
