#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quvix {

// Where a row's file lives: the program folder, the row's sub-folder (when not empty)
// and its file name, joined as they are. Both '\' and '/' separate folders in the
// list's fields; the result uses the native separator. A row whose sub-folder or file
// name is absolute, holds a drive letter or has a ".." component has no target path,
// nor has one whose file is named like an install's temporary file.
std::optional<QString> TargetPath(const QString& programFolder, const QString& subFolder,
                                  const QString& fileName);

// The name of the temporary file an install writes before it replaces the target:
// ".qvu-" and six characters, in the target's folder (a QTemporaryFile template).
QString installTemporaryTemplate();
// True for a file name an install's temporary file may have: such a file is never
// taken for an installed one.
bool isInstallTemporaryName(QStringView fileName);

} // namespace quvix
