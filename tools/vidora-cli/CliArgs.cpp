/*
 * Turns vidora-cli's command line into TCliOptions in one pass and then picks the run's mode.
 * TParser walks argv: everything after "--" is an input, a dash-prefixed word goes through Option
 * (which splits off an inline value and tries Flag, then Setting), and any other word is an input.
 * Only the first failure is kept, and it ends the walk. ChooseMode then checks which options go
 * together and sets the mode. Help replaces the mode only when no error occurred. Every value
 * parser is strict: the whole text must be read and must lie within its range.
 */
#include "CliArgs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "CliText.h"
#include "FormatTable.h"

namespace vidora::cli {
namespace {

// Strict decimal integer in [min, max].
bool ParseInt(std::string_view text, int min, int max, int& out) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be read: "12a" leaves end short and fails, while an empty text, or a
  // number beyond int, fails through error. from_chars accepts a leading '-', so "-3" is parsed
  // and then refused by the range test.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (value < min || value > max) return false;
  out = value;
  return true;
}

// A stream identifier as the DVD listing prints it ("0x80") or in decimal.
bool ParseStreamId(std::string_view text, int& out) {
  int base = 10;
  // Only a prefix followed by at least one digit is stripped. "0x80" becomes "80" in base 16,
  // giving 128. A bare "0x" stays decimal, so parsing stops at the 'x' and fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  // Negative values ("-1") parse and are refused here, as is anything above four hex digits, such
  // as 0x10000.
  if (value < 0 || value > 0xFFFF) return false;
  out = value;
  return true;
}

// "25", "29.97" or "30000/1001"; from 1 to 1000 (below one picture a second
// the pictures would stand for seconds, past the end of the sound).
bool ParseFrameRate(std::string_view text, double& out) {
  const size_t slash = text.find('/');
  double value = 0;
  if (slash != std::string_view::npos) {
    int numerator = 0;
    int denominator = 0;
    if (!ParseInt(text.substr(0, slash), 1, 1000000, numerator) ||
        !ParseInt(text.substr(slash + 1), 1, 1000000, denominator))
      return false;
    // Each side is checked on its own before the division. For example, "30000/1001" gives
    // 29.97..., while "1/2" gives 0.5, which the range test below refuses.
    value = double(numerator) / denominator;
  } else {
    // chars_format::fixed reads only plain decimals, so an exponent form such as "2.5e1" stops
    // early and fails the end test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  }
  if (!std::isfinite(value) || value < 1 || value > 1000) return false;
  out = value;
  return true;
}

// "WxH", both from 16 to 8192.
bool ParseFrameSize(std::string_view text, TFrameSize& out) {
  // Either letter separates the sides, so "1920x1080" and "1920X1080" are the same. "1920x" fails
  // because its empty second part fails ParseInt.
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  TFrameSize size;
  if (!ParseInt(text.substr(0, x), 16, 8192, size.width) ||
      !ParseInt(text.substr(x + 1), 16, 8192, size.height))
    return false;
  out = size;
  return true;
}

// "A-B", 1 <= A <= B <= 999.
bool ParseChapters(std::string_view text, TChapterRange& out) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  TChapterRange range;
  // "5-3" fails the order test. "-3" fails because the dash is at position 0, leaving an empty
  // first part. In "3--5", the second part is "-5", which is outside the range.
  if (!ParseInt(text.substr(0, dash), 1, 999, range.from) ||
      !ParseInt(text.substr(dash + 1), 1, 999, range.to) || range.from > range.to)
    return false;
  out = range;
  return true;
}

// "START,END" with END after START.
bool ParseTrim(std::string_view text, TTimeRange& out) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  TTimeRange range;
  // The test end <= start also refuses an empty range, where both times are equal.
  if (!ParseClockTime(text.substr(0, comma), range.start) ||
      !ParseClockTime(text.substr(comma + 1), range.end) || range.end <= range.start)
    return false;
  out = range;
  return true;
}

// The short options that take a value; "-j2" is "-j 2" for each of them.
bool ShortOptionTakesValue(std::string_view name) {
  // No other short option is split, so "-qh" reaches Flag whole and fails as an unknown option.
  return name == "-f" || name == "-o" || name == "-j";
}

class TParser {
 public:
  TParser(int argc, const char* const* argv, const std::function<void()>& beforeFormatLookup)
      : argc_(argc), argv_(argv), beforeFormatLookup_(beforeFormatLookup) {}

  TParseResult Run() {
    // next_ restarts at 1 and moves forward both here and in Value, when a value is taken from the
    // following argument.
    for (next_ = 1; next_ < argc_ && result_.error.empty(); ) {
      const std::string_view arg = argv_[next_++];
      if (arg == "--") {
        while (next_ < argc_) options().inputs.emplace_back(argv_[next_++]);
      } else if (arg.size() > 1 && arg[0] == '-') {
        Option(arg);
      } else {
        options().inputs.emplace_back(arg);
      }
    }
    // Help skips ChooseMode, so "-h" with no input does not fail with "no input file". A parse
    // error still wins over help.
    if (result_.error.empty() && !help_) ChooseMode();
    if (help_ && result_.error.empty()) options().mode = TCliMode::Help;
    result_.ok = result_.error.empty();
    return result_;
  }

 private:
  TCliOptions& options() { return result_.options; }

  // Only the first failure is kept, so a later message never hides the cause that stopped parsing.
  void Fail(std::string text) {
    if (result_.error.empty()) result_.error = std::move(text);
  }

  // The option's value: after "=" or the short option's letter in the same
  // argument, else the next one.
  bool Value(std::string_view name, std::string& value) {
    // Option set inlineValue_ from this same argument; it is returned as is, even when empty.
    if (inlineValue_) {
      value = *inlineValue_;
      return true;
    }
    if (next_ >= argc_) {
      Fail("option " + std::string(name) + " needs a value");
      return false;
    }
    // The next argument is taken whatever it looks like: "-o -q" makes "-q" the output folder.
    value = argv_[next_++];
    return true;
  }

  void BadValue(std::string_view name, const std::string& value, std::string_view expected) {
    Fail("invalid value '" + value + "' for " + std::string(name) + " (expected " +
         std::string(expected) + ")");
  }

  template <typename T, typename Parse>
  void Take(std::string_view name, std::optional<T>& target, std::string_view expected,
            Parse parse) {
    std::string text;
    if (!Value(name, text)) return;
    T value{};
    // On a parse failure, target keeps whatever it held before and only the error is recorded.
    if (!parse(text, value)) return BadValue(name, text, expected);
    target = value;
  }

  void TakeInt(std::string_view name, std::optional<int>& target, int min, int max,
               std::string_view expected) {
    Take(name, target, expected,
         [&](const std::string& text, int& value) { return ParseInt(text, min, max, value); });
  }

  void TakeText(std::string_view name, std::string& target) {
    std::string text;
    if (!Value(name, text)) return;
    // An empty value, as in "--output=", is refused rather than stored.
    if (text.empty()) return Fail("option " + std::string(name) + " needs a non-empty value");
    target = text;
  }

  void Option(std::string_view arg) {
    std::string_view name = arg;
    // Cleared for every option, so an inline value from an earlier argument never carries over.
    inlineValue_.reset();
    if (arg.starts_with("--")) {
      // Only long options split at '=': "--fps=25" gives the name "--fps" and the value "25".
      const size_t equals = arg.find('=');
      if (equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        inlineValue_ = std::string(arg.substr(equals + 1));
      }
    } else if (arg.size() > 2 && ShortOptionTakesValue(arg.substr(0, 2))) {
      // The value attached to a short option: "-j2", "-fmkv", "-oout/".
      name = arg.substr(0, 2);
      inlineValue_ = std::string(arg.substr(2));
    }
    // Flag is tried first and clears valueTaken_; Setting runs only when Flag did not match, and
    // it sets valueTaken_ before it looks at the name. A name that neither knows is reported as
    // unknown.
    if (!Flag(name) && !Setting(name)) return Fail("unknown option " + std::string(name));
    // After a Flag match, valueTaken_ is false, so "--quiet=1" fails here. For a Setting that
    // already failed, this second Fail is ignored.
    if (inlineValue_ && !valueTaken_) Fail("option " + std::string(name) + " takes no value");
  }

  // Options without a value.  True when `name` is one.
  bool Flag(std::string_view name) {
    valueTaken_ = false;
    // Each assignment stores true and returns it, which reports the match.
    if (name == "-q" || name == "--quiet") return options().quiet = true;
    if (name == "-h" || name == "--help") return help_ = true;
    if (name == "--list") return list_ = true;
    if (name == "--formats") return formats_ = true;
    if (name == "--deinterlace") return options().deinterlace = true;
    if (name == "--no-subtitles") return options().noSubtitles = true;
    return false;
  }

  // Options with a value.  True when `name` is one.
  bool Setting(std::string_view name) {
    valueTaken_ = true;
    TCliOptions& o = options();
    std::optional<int> number;
    if (name == "-f" || name == "--format") {
      std::string key;
      // The option was recognised, so the result is true even though Value has already recorded
      // its error.
      if (!Value(name, key)) return true;
      // std::exchange empties the copy before calling it, so the hook runs only once, before the
      // first format lookup, even when several -f options are given or the key turns out to be
      // unknown.
      if (beforeFormatLookup_) std::exchange(beforeFormatLookup_, nullptr)();
      // The stored key is the table entry's own key, not the text as typed.
      if (const TCliFormat* format = FindFormat(key))
        o.formatKey = format->key;
      else
        Fail(UnknownFormatText(key));
    } else if (name == "-o" || name == "--output") {
      TakeText(name, o.outputFolder);
    } else if (name == "--vcodec") {
      std::string codec;
      // A failed TakeText leaves codec empty, so videoCodec stays unset.
      TakeText(name, codec);
      if (!codec.empty()) o.videoCodec = codec;
    } else if (name == "--acodec") {
      std::string codec;
      TakeText(name, codec);
      if (!codec.empty()) o.audioCodec = codec;
    } else if (name == "--size") {
      Take(name, o.frameSize, "WxH", ParseFrameSize);
    } else if (name == "--fps") {
      Take(name, o.frameRate, "a rate from 1 to 1000 such as 25, 29.97 or 30000/1001",
           ParseFrameRate);
    } else if (name == "--vb") {
      TakeInt(name, o.videoKbit, 1, 1000000, "kbit/s from 1 to 1000000");
    } else if (name == "--ab") {
      TakeInt(name, o.audioKbit, 1, 10000, "kbit/s from 1 to 10000");
    } else if (name == "--ar") {
      TakeInt(name, o.sampleRate, 1000, 384000, "Hz from 1000 to 384000");
    } else if (name == "--ac") {
      TakeInt(name, o.channels, 1, 8, "1 to 8 channels");
    } else if (name == "--volume") {
      // 0 would be silence on the engine's scale, where it means "not set":
      // a percentage the engine would not obey is refused here.
      TakeInt(name, o.volumePercent, 1, 1000, "a percentage from 1 to 1000, 100 = unchanged");
    } else if (name == "--trim") {
      Take(name, o.trim, "START,END as hh:mm:ss.mmm with END after START", ParseTrim);
    } else if (name == "-j" || name == "--jobs") {
      // number is local, so jobs changes only when a valid value was read.
      TakeInt(name, number, 1, 64, "1 to 64 tasks");
      if (number) o.jobs = *number;
    } else if (name == "--join") {
      TakeText(name, o.joinName);
      join_ = true;
    } else if (name == "--dvd") {
      TakeText(name, o.dvdPath);
      dvd_ = true;
    } else if (name == "--title") {
      TakeInt(name, number, 1, 99, "a title number from 1 to 99");
      // dvdTitle of 0 stands for no title in ChooseMode's tests, and this option can only store 1
      // to 99.
      if (number) o.dvdTitle = *number;
    } else if (name == "--chapters") {
      Take(name, o.chapters, "A-B with 1 <= A <= B", ParseChapters);
    } else if (name == "--audio") {
      Take(name, o.audioId, "a stream id such as 0x80", ParseStreamId);
    } else if (name == "--subtitle") {
      Take(name, o.subtitleId, "a stream id such as 0x20", ParseStreamId);
    } else if (name == "--info") {
      TakeText(name, o.infoFile);
    } else if (name == "--subtitles") {
      TakeText(name, o.subtitleFile);
    } else if (name == "--subtitle-charset") {
      TakeText(name, o.subtitleCharset);
    } else {
      return false;
    }
    return true;
  }

  void ChooseMode() {
    TCliOptions& o = options();
    // --formats is checked before everything else, so none of the later mode rules apply to it.
    if (formats_) {
      if (!o.inputs.empty() || dvd_ || join_ || !o.infoFile.empty())
        return Fail("--formats takes no input");
      o.mode = TCliMode::Formats;
      return;
    }
    const bool titleOptions = o.chapters || o.audioId || o.subtitleId || o.deinterlace;
    // Both the --list and the --title combinations are refused without --dvd before the title-only
    // options are checked.
    if (!dvd_ && (list_ || o.dvdTitle > 0)) return Fail("--list and --title need --dvd PATH");
    if (o.dvdTitle == 0 && titleOptions)
      return Fail("--chapters, --audio, --subtitle and --deinterlace need --dvd PATH --title N");
    if (!o.subtitleCharset.empty() && o.subtitleFile.empty())
      return Fail("--subtitle-charset needs --subtitles FILE");
    // Counts the options that each pick a mode of their own; more than one is refused below.
    const int modes = int(dvd_) + int(join_) + int(!o.infoFile.empty());
    if (!o.subtitleFile.empty() && o.noSubtitles)
      return Fail("--subtitles and --no-subtitles cannot be combined");
    if (!o.subtitleFile.empty() && modes > 0)
      return Fail("--subtitles works only when converting files one by one");
    if (modes > 1) return Fail("--dvd, --join and --info cannot be combined");

    if (!o.infoFile.empty()) {
      if (!o.inputs.empty()) return Fail("--info takes no other input");
      o.mode = TCliMode::Info;
    } else if (dvd_) {
      if (!o.inputs.empty()) return Fail("--dvd takes no other input");
      // Fails when both --list and --title are given and when neither is: exactly one must be set.
      if (list_ == (o.dvdTitle > 0)) return Fail("--dvd needs either --list or --title N");
      o.mode = list_ ? TCliMode::DvdList : TCliMode::DvdConvert;
    } else if (join_) {
      // Only a bare name is accepted, because the folder comes from -o: "out/a.mp4" is refused.
      if (o.joinName.find('/') != std::string::npos)
        return Fail("--join takes a file name; give the folder with -o");
      if (o.inputs.size() < 2) return Fail("--join needs at least two inputs");
      o.mode = TCliMode::Join;
    } else {
      if (o.inputs.empty()) return Fail("no input file");
      o.mode = TCliMode::Convert;
    }
  }

  const int argc_;
  const char* const* argv_;
  // A copy of the caller's hook.
  std::function<void()> beforeFormatLookup_;  // emptied when it has run
  int next_ = 1;
  // The value attached to the current argument, after "=" or a short option's letter.
  std::optional<std::string> inlineValue_;
  // True when the option just matched takes a value, so Option can refuse an inline value given to
  // a flag.
  bool valueTaken_ = false;
  bool help_ = false;
  bool list_ = false;
  bool formats_ = false;
  bool join_ = false;
  bool dvd_ = false;
  TParseResult result_;
};

}  // namespace

// A fresh parser per call, so no state carries over from one command line to the next.
TParseResult ParseCommandLine(int argc, const char* const* argv,
                              const std::function<void()>& beforeFormatLookup) {
  return TParser(argc, argv, beforeFormatLookup).Run();
}

std::string UsageText(const std::string& program) {
  // program is inserted exactly as given in every usage line.
  return "Usage: " + program + " [options] INPUT...\n"
         "       " + program + " [options] --join NAME INPUT...\n"
         "       " + program + " --dvd PATH --list\n"
         "       " + program + " [options] --dvd PATH --title N [--chapters A-B]\n"
         "                  [--audio ID] [--subtitle ID] [--deinterlace]\n"
         "       " + program + " --info FILE\n"
         "       " + program + " --formats\n"
         "\n"
         "Converts each INPUT into the output format KEY, named after the input.\n"
         "\n"
         "Options:\n"
         "  -f KEY            output format by key or name (default mp4)\n"
         "  --formats         list the output formats with their keys\n"
         "  -o DIR            output folder (default: the current folder)\n"
         "  --vcodec CODEC    video codec: h264, xvid, divx, mpeg4, copy, ...\n"
         "  --acodec CODEC    audio codec: aac, mp3, ac3, flac, copy, ...\n"
         "  --size WxH        picture size\n"
         "  --fps R           frame rate from 1 to 1000 (25, 29.97, 30000/1001)\n"
         "  --vb KBIT         video bit rate in kbit/s\n"
         "  --ab KBIT         audio bit rate in kbit/s\n"
         "  --ar HZ           audio sample rate\n"
         "  --ac N            audio channels\n"
         "  --volume PERCENT  audio volume from 1 to 1000 (100 = unchanged)\n"
         "  --trim START,END  convert only this range (hh:mm:ss.mmm)\n"
         "  -j N              convert N tasks at the same time (default 1)\n"
         "  --join NAME       join all inputs into the one output NAME\n"
         "  --dvd PATH        DVD drive, VIDEO_TS folder or ISO image; with --list\n"
         "                    lists its titles, with --title N (1-based) converts one\n"
         "  --chapters A-B    chapters of the title (default: all)\n"
         "  --audio ID        audio stream of the title (default: the first)\n"
         "  --subtitle ID     subtitle stream burnt in (default: none)\n"
         "  --deinterlace     deinterlace the title's pictures\n"
         "  --subtitles FILE  burn the subtitle FILE (.srt, .ssa, .ass, VobSub .sub)\n"
         "                    into every input\n"
         "  --subtitle-charset NAME\n"
         "                    character set of the subtitle (GBK, BIG5, ...; default:\n"
         "                    detected)\n"
         "  --no-subtitles    burn in no subtitle (by default a subtitle beside an input,\n"
         "                    INPUT's name with .sub, .srt, .ssa or .ass, is burnt in)\n"
         "  --info FILE       print the file's media information\n"
         "  -q                print nothing but errors and warnings\n"
         "  -h, --help        print this text\n"
         "\n"
         "Each output is written under a hidden name (.NAME.vidora-PID.part.EXT) in the\n"
         "output folder and takes its own name only when it is complete; a failed task\n"
         "leaves nothing.  Hidden parts that a killed run left are removed before the next\n"
         "run converts into that folder.\n"
         "\n"
         "Exit status: 0 when every task finished, 1 when any failed, 2 on a usage error,\n"
         "130 when interrupted (Ctrl-C, SIGTERM, SIGHUP or a closed standard output: the\n"
         "conversions stop, and what each converted is kept, playable, as\n"
         "NAME.unfinished.EXT (NAME.unfinished_2.EXT, ... when taken); a second Ctrl-C\n"
         "quits at once and removes the hidden parts of the unfinished tasks).\n";
}

}  // namespace vidora::cli
