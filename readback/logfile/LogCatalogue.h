#pragma once

// The log catalogue as pure logic: where the client's logs folder lies relative to the
// program path it registers, how a day maps to its folder, and which files a day folder
// holds. No widgets; the window wires these to its controls.
//
// Paths: logsFolderFor works on the path as the client wrote it (a Windows path, or a
// POSIX path when the client registered one). Everything after that is native: the
// logs folder and the day folders end with the native separator, and file names stay
// exactly as the file system reports them (bytes on POSIX), so that unusual names can
// still be opened and deleted.

#include "NativePath.h"

#include <QDate>
#include <QString>

#include <filesystem>
#include <functional>
#include <vector>

namespace quvix {

// The number's decimal text, with "0" put in front while it is shorter than width.
QString ZeroPad(qint64 number, int width);

// The path itself when it is empty or already ends in "\", else the path and "\".
QString WithTrailingBackslash(const QString& path);

// The logs folder of a client whose program path the registry names: everything up to
// and including the last '\', ':' or '/' (empty when there is none), with a trailing
// backslash, and "Logs\". D:\Chat\client.exe and D:\Chat\ give D:\Chat\Logs\; D:\Chat
// gives D:\Logs\ (the last part is a file name); "" gives the relative "Logs\". A POSIX
// path (starting with '/') is cut at its last '/' only and gets "Logs/".
QString logsFolderFor(const QString& installPath);

// A day's folder name: year, month and day joined by "_", each brought to at least two
// digits (3 July 2001 -> "2001_07_03").
QString dayFolderName(QDate date);

// The day a folder name stands for, as dayFolderName writes it ("2001_07_03"); an
// invalid date for any other name.
QDate dayOfFolderName(const QString& name);

// logsFolder (native, ending with a separator), the day's folder name and a separator.
QString dayFolderOf(const QString& logsFolder, QDate date);

// True when the path names a folder the program can enter.
bool FolderExists(const QString& path);

// Called by EnumerateFiles with the found entry and the caller's value.
using FileFoundCallback = std::function<void(const std::filesystem::directory_entry&, int)>;

// Calls found once for each file directly inside folder, in the order the file system
// reports them: hidden files included, folders (and whatever lies in them) skipped. A
// folder that cannot be read gives no call.
void EnumerateFiles(const std::filesystem::path& folder, const FileFoundCallback& found, int value);

// The order of a day's logs in the list: by name, letter case aside, as the client's
// platform lists a folder (each name as shown, in upper case, compared character by
// character, so "_" comes after the letters); names alike but for their case by their
// bytes.
bool logNameLess(const std::filesystem::path& a, const std::filesystem::path& b);

// The files EnumerateFiles finds in folder, in the order of logNameLess. With a twin
// (the day folder's VirtualStore copy, where Windows puts what the client writes while it
// is redirected), the day as the client sees it: the files of both, and where both hold
// a name (letter case aside, as Windows names go) the twin's file, which is the one the
// client reads and writes.
std::vector<std::filesystem::directory_entry> listDayLogs(const std::filesystem::path& folder,
                                                          const std::filesystem::path& twin = {});

// Removes one file (never a folder). False when the file system refuses, also when the
// file is already gone.
bool deleteLogFile(const std::filesystem::path& file);

// True when the path names something that exists and is no folder.
bool logFileExists(const std::filesystem::path& file);

// A log as the user is told of it: in a day folder, its name and the day written in
// dateFormat (QDate's format, e.g. the date picker's); elsewhere its whole path.
QString logNameAndDay(const std::filesystem::path& log, const QString& dateFormat);

} // namespace quvix
