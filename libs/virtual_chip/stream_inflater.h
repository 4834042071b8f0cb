/* A zlib stream inflated piece by piece, as a chip inflates the packets of a compressed
 * write: each piece's output goes to a sink before the next piece is taken. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace vchip {

class StreamInflater {
  public:
    enum class Result : std::uint8_t {
        more,    ///< everything taken, the stream goes on
        done,    ///< the stream ended (bytes after its end are ignored)
        corrupt, ///< not a zlib stream, or its check value is wrong
        refused, ///< the sink refused output
    };
    /** Takes the output: its address and length; false stops the inflating. */
    using Sink = std::function<bool(const std::uint8_t *, std::size_t)>;

    StreamInflater();
    ~StreamInflater();
    StreamInflater(const StreamInflater &) = delete;
    StreamInflater &operator=(const StreamInflater &) = delete;

    Result feed(const std::uint8_t *data, std::size_t size, const Sink &sink);
    bool finished() const { return finished_; }

  private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    bool finished_ = false;
    bool broken_ = false;
};

} // namespace vchip
