// INPUT given as an http:// or https:// URL: converted as it arrives, and
// kept in a cache folder so that the next run downloads it only if the
// server has a newer one.
#ifndef QUELVARN_URL_INPUT_H_
#define QUELVARN_URL_INPUT_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/platform.h"

namespace quelvarn {

/// Whether INPUT is a URL (http:// or https://, in any case) and not a path.
bool is_url(std::string_view input);

/// Whether a URL holds a password ("http://user:password@host/..."). Allocates
/// nothing.
bool has_password(std::string_view url);

/// The URL as it may be shown and written down: its password, if it has
/// one, replaced by "***" (http://user:***@host/...).
std::string shown_url(std::string_view url);

/// A URL opened as INPUT.
struct url_input {
  input_file file;
  /// To be called once the run is over, with whether it read the input to
  /// its end and found orbit records in it: only then is a new copy kept.
  std::function<void(bool usable)> finish;
};

/// Starts downloading the URL and returns its bytes as they arrive, once
/// the server has answered 200; or, when it answers 304 Not Modified to
/// the validators kept from the last download, the copy kept in the cache
/// folder (cache_dir, or default_cache_dir() when empty), which the console
/// is told; a kept copy is trusted only when its length and checksum are
/// those kept with it, and is otherwise dropped and the file asked for
/// anew. Redirects are followed, 10 at most, never to another scheme nor
/// from https to http. A new copy replaces the kept one only when it has
/// arrived whole (its announced length; without one, a last line end or,
/// for gzip, its trailer's check: see byte_source::verified_to_end) and
/// the run found it usable (url_input::finish). A cache folder that cannot
/// be used costs the copy, not the conversion: standard error says why.
/// Throws read_error with the cause for any other answer and any failed
/// transfer; the source read later throws read_error when the transfer
/// fails then, is slower than 1 kB/s for the stall time (60 s) or takes
/// longer than its time limit. While it downloads, and standard error is a
/// terminal, one line of progress is drawn there in place.
url_input open_url(const std::string& url, const std::string& cache_dir, console& con);

}  // namespace quelvarn

#endif  // QUELVARN_URL_INPUT_H_
