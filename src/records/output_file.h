#pragma once
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace kv {

// Where an output named on the command line is written until it is whole: a temporary file
// beside it, renamed over it once complete, so that a failure leaves neither a half-written
// file nor the damaged remains of the one that was there. Only a regular file is written so:
// a device or a pipe is written straight, and so is a descriptor the program was given
// (/dev/stdout, /dev/stderr, /dev/fd/N) or the file its own output or error goes to.
class OutputTarget {
  public:
    // Opens the temporary (or the device); check fd(). A named pipe that no program reads
    // yet is waited on, after `beforeWaiting` has said so.
    explicit OutputTarget(const std::string& path, const std::function<void()>& beforeWaiting = {});
    // Discards the temporary unless finish() kept it.
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // The descriptor to write to, or -1 with the reason in openError(). The caller closes it.
    int fd() const { return fd_; }
    int openError() const { return openError_; }
    // After the caller has closed fd(): puts the file in place when `keep`, else removes the
    // temporary. Returns 0 or the errno of the rename.
    int finish(bool keep);

  private:
    std::string path_;
    std::string temporary_;  // empty when writing straight to the path
    int fd_ = -1;
    int openError_ = 0;
    bool finished_ = false;
};

// The user's line for an output that could not be written.
std::string cannotWrite(const std::string& path, int error);

// A file named on the command line and written as the run goes. A failure does not stop the
// run; its reason is kept for one line after the run has ended.
class OutputFile {
  public:
    // Opens a temporary for `path`, as OutputTarget does; an empty path opens nothing.
    explicit OutputFile(const std::string& path, const std::function<void()>& beforeWaiting = {});
    // Discards what was written unless close() kept it.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The stream to write to, or null when nothing was named or the file could not be opened.
    std::ostream* stream() { return fd_ >= 0 ? &stream_ : nullptr; }
    // Closes the file and puts it in place when `keep` and all was written, else leaves
    // nothing behind; the error line for the user, or the empty text.
    std::string close(bool keep = true);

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
    std::unique_ptr<OutputTarget> target_;
    int fd_ = -1;
    int errno_ = 0;
    Buffer buffer_{*this};
    std::ostream stream_{&buffer_};
};

// Writes `text` to `path` as a whole; the error line for the user, or the empty text.
std::string writeTextFile(const std::string& path, const std::string& text,
                          const std::function<void()>& beforeWaiting = {});

}  // namespace kv
