#include "platform/FileCopy.h"

#include "platform/AtomicFile.h"
#include "platform/Codepage.h"

bool CopyFileDurably(const std::filesystem::path& source, const std::filesystem::path& dest,
                     std::wstring& error) {
    std::string why;
    if (platform::CopyFileAtomically(source, dest, why))
        return true;
    error = Utf8ToWide(why);
    return false;
}
