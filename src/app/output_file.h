#pragma once
#include <ostream>
#include <streambuf>
#include <string>

namespace kv {

// A file named on the command line and written as the run goes. A failure does not stop the
// run; its reason is kept for one line after the run has ended.
class OutputFile {
  public:
    // Opens (and empties) `path`; an empty path opens nothing.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The stream to write to, or null when nothing was named or the file could not be opened.
    std::ostream* stream() { return fd_ >= 0 ? &stream_ : nullptr; }
    // Closes the file; the error line for the user, or the empty text.
    std::string close();

  private:
    // Writes straight to the descriptor so that the reason of the first failure is known.
    class Buffer final : public std::streambuf {
      public:
        explicit Buffer(OutputFile& file) : file_(file) { setp(data_, data_ + sizeof data_); }

      protected:
        int_type overflow(int_type ch) override;
        int sync() override;

      private:
        OutputFile& file_;
        char data_[8192];
    };

    bool writeAll(const char* data, std::size_t size);

    std::string path_;
    int fd_ = -1;
    int errno_ = 0;
    Buffer buffer_{*this};
    std::ostream stream_{&buffer_};
};

// Writes `text` to `path` as a whole; the error line for the user, or the empty text.
std::string writeTextFile(const std::string& path, const std::string& text);

}  // namespace kv
