// Pieces of the Windows platform that tests reach below the Platform interface.
#pragma once

#include <functional>
#include <string>

namespace quell::win32 {

// Host paths keep the shape the path layer builds: "/C:/DIR/NAME", the drive
// as the first name.  These turn them into native wide paths and back.
std::wstring NativePath(const std::string& host);
std::string HostPathFromNative(const std::wstring& native);

// Bytes of a Text (the console's code page) to UTF-16 and back.
std::wstring Widen(const std::string& bytes);
std::string Narrow(const std::wstring& wide);

// A seam under the platform for faults Wine cannot make real (a
// write-protected disk, say).  Before each Win32 call that touches a file,
// the filter is asked with the call's name and the native path (empty for
// calls on a handle); a non-zero Windows error number fails the call as if
// Windows had returned it.  Names: GetFileAttributes, FindFirstFile,
// OpenRead, OpenWrite (an existing file), Create (a new file), ReadFile,
// WriteFile, FlushFileBuffers, ReplaceFile, MoveFileEx (also the move of a
// new file that may not replace one), DeleteFile, CreateMutex (the lock of
// a directory; the path is the mutex's name).
// Empty: no faults.
using FaultFilter = std::function<unsigned long(const char* call, const std::wstring& path)>;
void SetFaultFilter(FaultFilter filter);

}  // namespace quell::win32
