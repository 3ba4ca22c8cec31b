/*
 * Builds the ffprobe-shaped JSON document. ProbeDocument puts the per-stream objects, the
 * container object and the tool's findings in that key order. ordered_json keeps keys in insertion
 * order. Fields whose values libavformat marks unknown are skipped, and counts, sizes and rates
 * are written as strings where ffprobe writes them so.
 */
#include "probe_json.h"

#include <cinttypes>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

namespace streampull_tool {

namespace {

using Json = nlohmann::ordered_json;

// "%f" always gives six decimals: 3 becomes "3.000000".
std::string Seconds(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", value);
  return text;
}

// Numerator and denominator are printed as stored, with no reduction, for example "25/1".
std::string Ratio(AVRational value) {
  return std::to_string(value.num) + "/" + std::to_string(value.den);
}

Json Tags(const AVDictionary* metadata) {
  Json tags = Json::object();
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // walks on to the next. A repeated key keeps its last value in the JSON.
  while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    tags[entry->key] = entry->value;
  }
  return tags;
}

Json Stream(const AVStream* stream, int64_t packets) {
  const AVCodecParameters* codec = stream->codecpar;
  Json out;
  out["index"] = stream->index;
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->codec_id);
  out["codec_name"] = descriptor ? descriptor->name : "unknown";
  if (descriptor && descriptor->long_name) out["codec_long_name"] = descriptor->long_name;
  // Uses the profile's name when libavcodec knows one, otherwise its number, and omits it when the
  // profile is unknown.
  if (const char* profile = avcodec_profile_name(codec->codec_id, codec->profile)) {
    out["profile"] = profile;
  } else if (codec->profile != FF_PROFILE_UNKNOWN) {
    out["profile"] = std::to_string(codec->profile);
  }
  const char* kind = av_get_media_type_string(codec->codec_type);
  out["codec_type"] = kind ? kind : "unknown";
  char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
  out["codec_tag_string"] = av_fourcc_make_string(tag, codec->codec_tag);
  char tagValue[16];
  // Pads to at least four hex digits, so a tag of 0 prints as "0x0000".
  std::snprintf(tagValue, sizeof(tagValue), "0x%04" PRIx32, codec->codec_tag);
  out["codec_tag"] = tagValue;
  if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
    out["width"] = codec->width;
    out["height"] = codec->height;
    if (const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(codec->format))) {
      out["pix_fmt"] = format;
    }
  } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
    if (const char* format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(codec->format))) {
      out["sample_fmt"] = format;
    }
    out["sample_rate"] = std::to_string(codec->sample_rate);
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100)
    out["channels"] = codec->ch_layout.nb_channels;
    if (codec->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
      char layout[128] = {};
      // The layout is written only when describe reports success; an unspecified order has no
      // layout to name.
      if (av_channel_layout_describe(&codec->ch_layout, layout, sizeof(layout)) > 0) {
        out["channel_layout"] = layout;
      }
    }
#else
    out["channels"] = codec->channels;
#endif
    out["bits_per_sample"] = av_get_bits_per_sample(codec->codec_id);
  }
  out["r_frame_rate"] = Ratio(stream->r_frame_rate);
  out["avg_frame_rate"] = Ratio(stream->avg_frame_rate);
  out["time_base"] = Ratio(stream->time_base);
  if (stream->start_time != AV_NOPTS_VALUE) {
    out["start_pts"] = stream->start_time;
    // Seconds are pts times the time base: start 1001 in 1/1000 gives "1.001000".
    out["start_time"] = Seconds(stream->start_time * av_q2d(stream->time_base));
  }
  if (stream->duration != AV_NOPTS_VALUE) {
    out["duration_ts"] = stream->duration;
    out["duration"] = Seconds(stream->duration * av_q2d(stream->time_base));
  }
  if (codec->bit_rate > 0) out["bit_rate"] = std::to_string(codec->bit_rate);
  if (stream->nb_frames > 0) out["nb_frames"] = std::to_string(stream->nb_frames);
  // The packet count comes from the tool's own demux, not from libavformat.
  out["nb_read_packets"] = std::to_string(packets);
  Json tags = Tags(stream->metadata);
  if (!tags.empty()) out["tags"] = tags;
  return out;
}

Json Format(const AVFormatContext* context, const ProbeOutcome& outcome) {
  Json out;
  out["filename"] = outcome.file;
  out["nb_streams"] = context->nb_streams;
  out["nb_programs"] = context->nb_programs;
  out["format_name"] = context->iformat->name;
  if (context->iformat->long_name) out["format_long_name"] = context->iformat->long_name;
  if (context->start_time != AV_NOPTS_VALUE) {
    out["start_time"] = Seconds(context->start_time / static_cast<double>(AV_TIME_BASE));
  }
  if (context->duration != AV_NOPTS_VALUE) {
    out["duration"] = Seconds(context->duration / static_cast<double>(AV_TIME_BASE));
  }
  // The size comes from the outcome, not from the demuxing context.
  out["size"] = std::to_string(outcome.fileSize);
  if (context->bit_rate > 0) out["bit_rate"] = std::to_string(context->bit_rate);
  out["probe_score"] = context->probe_score;
  Json tags = Tags(context->metadata);
  if (!tags.empty()) out["tags"] = tags;
  return out;
}

Json Findings(const ProbeOutcome& outcome) {
  Json out;
  out["reads"] = outcome.reads;
  out["route"] = outcome.route;
  out["packets"] = outcome.packets;
  out["packet_data_sha256"] = outcome.packetDigest;
  if (outcome.compared) {
    // compare appears only when every packet matched; a mismatch shows up as difference instead.
    out["compare"] = Json{{"result", "identical"}, {"packets", outcome.comparedPackets}};
  }
  // seeks is present whenever --seek was asked, even as an empty array when skipped or stopped at
  // the first seek.
  if (outcome.seeksAsked) {
    Json seeks = Json::array();
    for (const ProbeOutcome::Seek& seek : outcome.seeks) {
      seeks.push_back(Json{{"time", Seconds(seek.time)},
                           {"packets", seek.packets},
                           {"result", seek.refused ? "both refused the seek" : "identical"}});
    }
    out["seeks"] = seeks;
    if (!outcome.seekSkipped.empty()) out["seek_skipped"] = outcome.seekSkipped;
  }
  if (!outcome.difference.empty()) out["difference"] = outcome.difference;
  if (!outcome.damage.empty()) out["damage"] = outcome.damage;
  return out;
}

}  // namespace

nlohmann::ordered_json ProbeDocument(const AVFormatContext* context, const ProbeOutcome& outcome) {
  Json document;
  Json streams = Json::array();
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    // Streams beyond the recorded counts report 0 packets.
    int64_t packets = i < outcome.streamPackets.size() ? outcome.streamPackets[i] : 0;
    streams.push_back(Stream(context->streams[i], packets));
  }
  document["streams"] = streams;
  document["format"] = Format(context, outcome);
  document["streampull"] = Findings(outcome);
  return document;
}

}  // namespace streampull_tool
