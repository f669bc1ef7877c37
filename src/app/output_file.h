#pragma once
#include <fstream>
#include <string>

namespace kv {

// A file named on the command line and written as the run goes. A failure does not stop the
// run; it is kept for one line after the run has ended.
class OutputFile {
  public:
    // Opens (and empties) `path`; an empty path opens nothing.
    explicit OutputFile(const std::string& path);
    // The stream to write to, or null when nothing was named or the file could not be opened.
    std::ostream* stream() { return stream_.is_open() ? &stream_ : nullptr; }
    // Closes the file; the error line for the user, or the empty text.
    std::string close();

  private:
    std::string path_;
    std::ofstream stream_;
    std::string error_;
};

// Writes `text` to `path` as a whole; the error line for the user, or the empty text.
std::string writeTextFile(const std::string& path, const std::string& text);

std::string cannotWrite(const std::string& path, const std::string& reason);

}  // namespace kv
