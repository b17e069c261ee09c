// The association of the recording files (".dvf") with the file player
// installed with the DVR program, in the registry's classes.
#pragma once

#include <string>

// The open command of a recording file: the quoted player in `installFolder`,
// two blanks and the quoted file placeholder.
std::u16string DvfOpenCommand(const std::u16string& installFolder);

// Writes ".dvf" -> "dvffile" and dvffile's open command for
// g_szInstallFolder, unless HKLM "Software\Classes\.dvf" already holds a value
// named "dvffile" (then nothing is touched). Failures are silent; a ".dvf" key
// that cannot be made skips the command too. Nothing is written for a folder
// name that cannot be quoted (IsWritableFolderName). Every key opened is
// closed again.
void RegisterFileAssociation();
