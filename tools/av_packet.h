// AvPacket: one AVPacket owned for the object's lifetime (av_packet_alloc, av_packet_free).
// Not thread-safe.
#pragma once

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace streampull_tool {

class AvPacket {
 public:
  // Throws std::bad_alloc when libavcodec has no memory for the packet.
  AvPacket() : packet(av_packet_alloc()) {
    if (!packet) throw std::bad_alloc();
  }
  ~AvPacket() { av_packet_free(&packet); }
  AvPacket(const AvPacket&) = delete;
  AvPacket& operator=(const AvPacket&) = delete;

  AVPacket* Get() const { return packet; }
  AVPacket* operator->() const { return packet; }

 private:
  AVPacket* packet;
};

}  // namespace streampull_tool
