#include "net/url_input.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/io.h"
#include "io/chunk_pipe.h"
#include "net/download_cache.h"
#include "net/http.h"
#include "platform/output_file.h"
#include "platform/status_line.h"

namespace quelvarn {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
// A transfer slower than this (in bytes a second) for the stall time has
// stalled, whether or not a byte now and then still arrives.
constexpr std::uint64_t kMinimumRate = 1000;
constexpr const char* kMinimumRateText = "1 kB/s";
constexpr int kStallSeconds = 60;
// The longest a download of unknown length may take; one of known length
// may take what it would at the minimum rate, plus the stall time.
constexpr int kUnknownLengthSeconds = 3600;
// 2 MiB between the network and the converter: enough to ride out a pause
// of either, bounded however large the download.
constexpr std::size_t kPipeBlocks = 8;
constexpr std::size_t kPipeBlockSize = 256 * 1024UL;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string lower(std::string_view text) {
  std::string low(text);
  for (char& c : low) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return low;
}

std::string scheme_of(std::string_view url) {
  std::size_t colon = url.find(':');
  return colon == std::string_view::npos ? std::string() : lower(url.substr(0, colon));
}

// For tests only: shorter time limits, and a certificate authority of
// their own making, trusted besides the system's.
int test_seconds(const char* name, int limit) {
  const char* value = std::getenv(name);
  int seconds = 0;
  if (value == nullptr || std::from_chars(value, value + std::strlen(value), seconds).ec != std::errc()) {
    return limit;
  }
  return std::clamp(seconds, 1, limit);
}

std::string extra_ca_file() {
  const char* value = std::getenv("QUELVARN_TEST_CA_FILE");
  return value == nullptr ? std::string() : std::string(value);
}

std::string status_text(int status, const std::string& reason) {
  static const std::pair<int, const char*> kPhrases[] = {
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {410, "Gone"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  std::string text = "HTTP " + std::to_string(status);
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return text + " " + phrase;
  }
  return reason.empty() ? text : text + " " + reason;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A Location, absolute or relative (RFC 3986, without dot segments), made
// absolute against the URL it came from.
std::string resolve(const std::string& base, const std::string& location) {
  std::size_t colon = location.find(':');
  std::size_t first_other = location.find_first_of("/?#");
  if (colon != std::string::npos && colon > 0 && colon < first_other) return location;
  std::string scheme = base.substr(0, base.find(':'));
  if (location.starts_with("//")) return scheme + ":" + location;
  std::size_t authority = base.find("//") + 2;
  std::size_t path = base.find_first_of("/?#", authority);
  std::string origin = base.substr(0, path);
  if (location.starts_with('/')) return origin + location;
  std::string without_query = base.substr(0, base.find_first_of("?#", authority));
  if (location.starts_with('?')) return without_query + location;
  std::size_t last_slash = without_query.rfind('/');
  if (path == std::string::npos || last_slash < authority) return origin + "/" + location;
  return without_query.substr(0, last_slash + 1) + location;
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// One line redrawn in place on a terminal, at most ten times a second.
class progress_line {
 public:
  explicit progress_line(bool shown) : shown_(shown) {}
  void update(std::uint64_t received, std::optional<std::uint64_t> total, bool force = false) {
    if (!shown_) return;
    clock_type::time_point now = clock_type::now();
    if (!drawn_) start_ = now;
    if (!force && drawn_ && now - last_ < kRedrawInterval) return;
    last_ = now;
    drawn_ = true;
    double seconds = std::chrono::duration<double>(now - start_).count();
    std::string text = " Downloading: " + megabytes(received);
    if (total) text += " of " + megabytes(*total);
    if (seconds < 0.5) return show_status(text);
    double rate = static_cast<double>(received) / seconds;
    text += ", " + megabytes(static_cast<std::uint64_t>(rate)) + "/s";
    if (total && rate > 0 && *total >= received) {
      text += ", " + std::to_string(std::llround(static_cast<double>(*total - received) / rate)) + " s left";
    }
    show_status(text);
  }
  void erase() {
    if (drawn_) show_status("");
    drawn_ = false;
  }

 private:
  bool shown_;
  bool drawn_ = false;
  clock_type::time_point start_;
  clock_type::time_point last_;
};

}  // namespace

namespace {

enum class answer { pending, body, not_modified, failed };

// A download's copy on its way to the cache: kept only once the run has
// read the body whole and found orbit records in it, so that an empty or
// useless answer never takes the place of a good copy.
struct new_copy {
  std::optional<kept_copy> entry;
  std::unique_ptr<output_file> file;  // nullptr: nothing can be kept
  std::string not_kept;               // why not, as "PATH: cause"
  bool speak = false;                 // whether standard error may say it
  copy_checksum sum;
  kept_record record;
  bool whole = false;

  void lost(std::string why) {
    if (not_kept.empty()) not_kept = std::move(why);
    file.reset();
  }
  void finish(bool usable);
};

// A copy that cannot be kept is no reason to fail the conversion; it is
// said once, and only when there was one to keep.
void new_copy::finish(bool usable) {
  if (!usable || !whole) return;
  if (file && entry) {
    try {
      entry->replace(*file, record);
      return;
    } catch (const std::exception& e) {
      lost(entry->data_path + ": " + e.what());
    }
  }
  if (!not_kept.empty() && speak) {
    console(standard_stream::error).say("quelvarn: " + not_kept + " (the download is not kept)");
  }
}

// The transfer runs on a thread of its own and hands the body over in
// blocks, so that it is converted while it arrives. The same blocks go to
// the new copy.
class download final : public byte_source, private http_receiver {
 public:
  download(std::string url, validators kept, std::shared_ptr<new_copy> copy, bool progress)
      : url_(std::move(url)),
        kept_(std::move(kept)),
        copy_(std::move(copy)),
        pipe_(kPipeBlocks, kPipeBlockSize),
        progress_(progress) {
    thread_ = start_quiet_thread([this] { run(); });
  }
  ~download() override;
  download(const download&) = delete;
  download& operator=(const download&) = delete;

  /// Waits for the final response's status; throws read_error for any but
  /// 200 and 304, and for a failed transfer.
  answer wait_for_answer();
  std::size_t read(char* buf, std::size_t n) override;
  void verified_to_end() override { verified_ = true; }

 private:
  void run();
  void follow_redirects();
  void get(const std::string& url);
  void settle(answer a, std::exception_ptr error = nullptr);
  bool head(const http_head& head) override;
  bool body(std::string_view bytes) override;
  bool still_wanted(std::uint64_t received) override;
  void hand_over();
  bool too_slow(clock_type::time_point now);
  std::string stalled() const;
  std::uint64_t time_limit_seconds() const;
  bool gzip() const { return first_bytes_ == "\x1f\x8b"; }

  std::string url_;
  validators kept_;
  std::shared_ptr<new_copy> copy_;
  chunk_pipe pipe_;
  progress_line progress_;
  std::thread thread_;
  std::atomic<bool> cancelled_{false};

  std::mutex mutex_;
  std::condition_variable answered_;
  answer answer_ = answer::pending;
  std::exception_ptr error_;

  // The transfer thread's own (the reader's too once the pipe has ended).
  std::string redirect_;
  std::string refusal_;  // why the response is refused
  validators received_validators_;
  std::optional<std::uint64_t> length_;
  std::uint64_t received_ = 0;  // of the body
  char last_byte_ = '\0';
  std::string first_bytes_;
  chunk* filling_ = nullptr;
  int stall_seconds_ = test_seconds("QUELVARN_TEST_STALL_SECONDS", kStallSeconds);
  int unknown_length_seconds_ = test_seconds("QUELVARN_TEST_TIME_LIMIT_SECONDS", kUnknownLengthSeconds);
  // The rate: the bytes the library had counted when the current stretch of
  // stall_seconds_ began, and the count now.
  bool head_done_ = false;
  clock_type::time_point started_;
  clock_type::time_point window_start_;
  std::uint64_t window_bytes_ = 0;
  std::uint64_t counted_ = 0;

  // The reader's own.
  chunk* current_ = nullptr;
  std::size_t offset_ = 0;
  bool ended_ = false;
  bool verified_ = false;
};

download::~download() {
  cancelled_ = true;
  pipe_.cancel();
  thread_.join();
  if (ended_ && (verified_ || !gzip())) {
    copy_->whole = true;
    copy_->record = {received_validators_, copy_->sum.result()};
  }
}

// The first answer stands: a failure after the body has begun reaches the
// reader through the pipe instead.
void download::settle(answer a, std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    if (answer_ != answer::pending) return;
    answer_ = a;
    error_ = std::move(error);
  }
  answered_.notify_all();
}

answer download::wait_for_answer() {
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [this] { return answer_ != answer::pending; });
  if (answer_ == answer::failed) std::rethrow_exception(error_);
  return answer_;
}

void download::run() {
  try {
    follow_redirects();
    if (filling_ != nullptr) hand_over();
    progress_.erase();
    settle(answer::failed, std::make_exception_ptr(read_error("the server sent no response")));
    pipe_.finish();
  } catch (...) {
    progress_.erase();
    settle(answer::failed, std::current_exception());
    pipe_.finish(std::current_exception());
  }
}

void download::follow_redirects() {
  std::string url = url_;
  bool secure = scheme_of(url) == "https";
  for (int redirects = 0;; ++redirects) {
    get(url);
    if (!refusal_.empty()) throw read_error(refusal_);
    if (redirect_.empty() || cancelled_) return;
    if (redirects == kMaxRedirects) throw read_error("more than " + std::to_string(kMaxRedirects) + " redirects");
    url = resolve(url, redirect_);
    std::string scheme = scheme_of(url);
    if (scheme != "http" && scheme != "https") {
      throw read_error("redirected to " + shown_url(url) + ", which is not http(s)");
    }
    if (secure && scheme == "http") throw read_error("redirected from https to http: " + shown_url(url));
    secure = scheme == "https";
  }
}

void download::get(const std::string& url) {
  http_request request{url, {}, stall_seconds_, extra_ca_file()};
  if (!kept_.etag.empty()) request.headers.push_back("If-None-Match: " + kept_.etag);
  if (!kept_.last_modified.empty()) request.headers.push_back("If-Modified-Since: " + kept_.last_modified);
  redirect_.clear();
  head_done_ = false;
  started_ = window_start_ = clock_type::now();
  window_bytes_ = counted_ = 0;
  try {
    http_get(request, *this);
  } catch (const http_timeout&) {
    throw read_error(stalled());
  } catch (const read_error&) {
    // Some libraries (Wine's WinHTTP) wait past their own time limit, until
    // the server gives up; the slowness is still what went wrong.
    if (clock_type::now() - window_start_ >= std::chrono::seconds(stall_seconds_)) throw read_error(stalled());
    throw;
  }
}

// Called from inside the HTTP library: nothing may be thrown through it.
bool download::head(const http_head& head) {
  // A library that waits for the whole head (WinHTTP) cannot tell us of a
  // head that trickles in.
  if (too_slow(clock_type::now())) {
    refusal_ = stalled();
    return false;
  }
  head_done_ = true;
  if (is_redirect(head.status) && !head.location.empty()) {
    redirect_ = head.location;
    return false;
  }
  if (head.status == 304 && kept_.any()) {
    settle(answer::not_modified);
    return false;
  }
  if (head.status != 200) {
    refusal_ = status_text(head.status, head.reason);
    return false;
  }
  if (!head.unreadable_length.empty()) {
    refusal_ = "the server announced a length that is not a number: " + head.unreadable_length;
    return false;
  }
  length_ = head.length;
  received_validators_ = {head.etag, head.last_modified};
  settle(answer::body);
  return true;
}

bool download::body(std::string_view bytes) {
  clock_type::time_point arrived = clock_type::now();
  received_ += bytes.size();
  if (!bytes.empty()) last_byte_ = bytes.back();
  if (first_bytes_.size() < 2) first_bytes_.append(bytes.substr(0, 2 - first_bytes_.size()));
  while (!bytes.empty()) {
    if (filling_ == nullptr) {
      filling_ = pipe_.acquire_free();
      if (filling_ == nullptr) return false;
      filling_->size = 0;
    }
    std::size_t take = std::min(bytes.size(), pipe_.capacity() - filling_->size);
    std::memcpy(filling_->data.get() + filling_->size, bytes.data(), take);
    filling_->size += take;
    bytes.remove_prefix(take);
    if (filling_->size == pipe_.capacity()) hand_over();
  }
  // A reader with nothing to do gets what there is, rather than wait for a
  // full block from a slow server.
  if (filling_ != nullptr && pipe_.full_count() == 0) hand_over();
  progress_.update(received_, length_);
  // A wait for the reader to free a block is no slowness of the server's.
  window_start_ += clock_type::now() - arrived;
  return !cancelled_;
}

// The limits are kept here rather than by the library: libcurl's is an
// average speed, which a burst before the stall keeps up for long after,
// and WinHTTP's is a silence, which a trickle never breaks.
bool download::still_wanted(std::uint64_t received) {
  clock_type::time_point now = clock_type::now();
  counted_ = std::max(counted_, received);
  if (too_slow(now)) {
    refusal_ = stalled();
    return false;
  }
  auto elapsed = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - started_).count());
  if (elapsed >= time_limit_seconds()) {
    refusal_ = "not finished within " + std::to_string(time_limit_seconds()) + " s";
    return false;
  }
  if (received_ > 0) progress_.update(received_, length_);
  return !cancelled_;
}

// Whether the transfer has been slower than the minimum rate for the stall
// time; a stretch that reached it starts the next.
bool download::too_slow(clock_type::time_point now) {
  if (counted_ - window_bytes_ >= kMinimumRate * static_cast<std::uint64_t>(stall_seconds_)) {
    window_start_ = now;
    window_bytes_ = counted_;
    return false;
  }
  return now - window_start_ >= std::chrono::seconds(stall_seconds_);
}

std::string download::stalled() const {
  std::string during = " for " + std::to_string(stall_seconds_) + " s";
  // Until the head is whole, a library may hold bytes it does not count yet.
  if (head_done_ && counted_ == window_bytes_) return "nothing received" + during;
  return std::string("slower than ") + kMinimumRateText + during;
}

// What the download would take at the minimum rate, and the stall time.
std::uint64_t download::time_limit_seconds() const {
  if (!length_) return static_cast<std::uint64_t>(unknown_length_seconds_);
  return static_cast<std::uint64_t>(stall_seconds_) + *length_ / kMinimumRate;
}

void download::hand_over() {
  std::string_view bytes(filling_->data.get(), filling_->size);
  if (copy_->file) {
    try {
      copy_->file->binary_sink().write(bytes);
      copy_->sum.add(bytes);
    } catch (const io_error& e) {
      copy_->lost(copy_->entry->data_path + ": " + e.what());
    }
  }
  pipe_.push_full(filling_);
  filling_ = nullptr;
}

std::size_t download::read(char* buf, std::size_t n) {
  if (n == 0) return 0;
  if (current_ == nullptr || offset_ == current_->size) {
    if (current_ != nullptr) pipe_.release(current_);
    current_ = pipe_.acquire_full();
    offset_ = 0;
    if (current_ == nullptr) {
      if (std::exception_ptr error = pipe_.error()) std::rethrow_exception(error);
      // Without a length only the file's own end shows that nothing is
      // missing; gzip's trailer is for its decoder to check.
      if (!length_ && !gzip() && received_ > 0 && last_byte_ != '\n') {
        throw read_error("the body ended in the middle of a line, after " + std::to_string(received_) +
                         " bytes, and the server had announced no length");
      }
      ended_ = true;
      return 0;
    }
  }
  std::size_t take = std::min(n, current_->size - offset_);
  std::memcpy(buf, current_->data.get() + offset_, take);
  offset_ += take;
  return take;
}

// The copy kept from the last run, and the validators to ask with.
struct cache_state {
  validators kept;
  std::optional<input_file> kept_file;
  std::string kept_path;
  std::shared_ptr<new_copy> copy = std::make_shared<new_copy>();
};

// A kept copy is asked after only once it has proved to be the one its
// record describes; one that cannot is dropped, and the file asked for anew.
void use_kept(const kept_copy& entry, cache_state& cache) {
  std::optional<opened_copy> opened = entry.open();
  if (!opened || !opened->record.said.any()) return;
  bool proved = false;
  try {
    proved = opened->record.check && check_of(*opened->to_check.source) == *opened->record.check;
  } catch (const read_error&) {
  }
  if (!proved) {
    kept_record seen = std::move(opened->record);
    opened.reset();  // Windows deletes no file while it is open
    return entry.drop(seen);
  }
  cache.kept = opened->record.said;
  cache.kept_file = std::move(opened->to_convert);
}

cache_state open_cache(const std::string& shown, const std::string& cache_dir, console& con) {
  cache_state cache;
  cache.copy->speak = con.stream().has_value();
  std::string dir = cache_dir.empty() ? default_cache_dir() : cache_dir;
  try {
    if (dir.empty()) throw write_error("HOME is not set, and --cache-dir names no folder");
    make_directories(dir);
    const kept_copy& entry = cache.copy->entry.emplace(dir, shown);
    cache.kept_path = entry.data_path;
    use_kept(entry, cache);
    cache.copy->file = std::make_unique<output_file>(entry.data_path);
  } catch (const io_error& e) {
    cache.copy->lost((dir.empty() ? std::string("the download cache") : dir) + ": " + e.what());
  }
  return cache;
}

// Where the password of "scheme://user:password@host..." begins and ends.
std::optional<std::pair<std::size_t, std::size_t>> password_span(std::string_view url) {
  std::size_t start = url.find("://");
  if (start == std::string_view::npos) return std::nullopt;
  start += 3;
  std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
  std::size_t at = authority.rfind('@');
  std::size_t colon = authority.find(':');
  if (at == std::string_view::npos || colon > at) return std::nullopt;
  return std::pair{start + colon + 1, start + at};
}

}  // namespace

bool is_url(std::string_view input) {
  std::string scheme = scheme_of(input);
  return (scheme == "http" || scheme == "https") && input.substr(scheme.size()).starts_with("://");
}

bool has_password(std::string_view url) { return password_span(url).has_value(); }

std::string shown_url(std::string_view url) {
  auto span = password_span(url);
  if (!span) return std::string(url);
  return std::string(url.substr(0, span->first)) + "***" + std::string(url.substr(span->second));
}

url_input open_url(const std::string& url, const std::string& cache_dir, console& con) {
  if (http_library() == nullptr)
    throw read_error("this build of quelvarn cannot read URLs (it was built without libcurl)");
  std::string shown = shown_url(url);
  cache_state cache = open_cache(shown, cache_dir, con);
  bool progress = con.stream().has_value() && is_terminal(standard_stream::error);
  auto transfer = std::make_unique<download>(url, cache.kept, cache.copy, progress);
  url_input opened;
  opened.finish = [copy = cache.copy](bool usable) { copy->finish(usable); };
  if (transfer->wait_for_answer() == answer::not_modified) {
    con.say("");
    con.say(" file " + shown + " not modified: converting the copy kept in " + cache.kept_path);
    opened.file = std::move(*cache.kept_file);
    return opened;
  }
  // OUTPUT naming the kept copy would be the input overwritten.
  if (!cache.kept_path.empty()) opened.file.identity = identify(cache.kept_path);
  opened.file.source = std::move(transfer);
  return opened;
}

}  // namespace quelvarn
