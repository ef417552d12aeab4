// The download cache: what proves a kept copy, and the lock that keeps a
// copy and its record together.
#include "net/download_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/output_file.h"
#include "test_support.h"

namespace quelvarn {
namespace {

using testing::read_file;
using testing::temp_dir;
using testing::write_file;

copy_check check_in_pieces(std::string_view bytes, std::size_t piece) {
  copy_checksum sum;
  for (std::size_t at = 0; at < bytes.size(); at += piece) sum.add(bytes.substr(at, piece));
  return sum.result();
}

// The same bytes however they arrive; any damage a disk or a cut transfer
// does, told apart.
TEST(DownloadCache, ChecksumSeesEveryChange) {
  const std::string& bytes = testing::genuine_records();
  copy_check whole = check_in_pieces(bytes, bytes.size());
  EXPECT_EQ(whole.length, bytes.size());
  for (std::size_t piece : {1, 3, 8, 13, 4096}) EXPECT_EQ(check_in_pieces(bytes, piece), whole) << piece;
  std::string flipped = bytes;
  flipped[bytes.size() / 2] ^= 1;
  std::string swapped = bytes.substr(8, 8) + bytes.substr(0, 8) + bytes.substr(16);
  std::string zeros(16, '\0');
  for (const std::string& changed : {flipped, swapped, bytes.substr(0, bytes.size() / 2), bytes + "\n"}) {
    EXPECT_NE(check_in_pieces(changed, 4096).checksum, whole.checksum);
  }
  EXPECT_NE(check_in_pieces(zeros, 16), check_in_pieces(zeros.substr(1), 16));
  memory_source source(bytes);
  EXPECT_EQ(check_of(source), whole);
}

kept_record record_of(const std::string& bytes, const std::string& etag) {
  copy_checksum sum;
  sum.add(bytes);
  return {{etag, "Mon, 07 Dec 2026 07:30:00 GMT"}, sum.result()};
}

void keep(const kept_copy& entry, const std::string& bytes, const kept_record& record) {
  output_file copy(entry.data_path);
  copy.binary_sink().write(bytes);
  entry.replace(copy, record);
}

// A copy and its record are put in place and read back together; a record
// of another URL is none; drop() leaves a copy another run has replaced.
TEST(DownloadCache, KeepsCopyAndRecordTogether) {
  temp_dir dir;
  kept_copy entry(dir.path(""), "http://user:***@example.org/MPCORB.DAT.gz");
  EXPECT_FALSE(entry.open());
  keep(entry, "first", record_of("first", "\"1\""));
  kept_record first;
  {
    std::optional<opened_copy> opened = entry.open();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->record, record_of("first", "\"1\""));
    EXPECT_EQ(check_of(*opened->to_check.source), *opened->record.check);
    first = opened->record;
  }  // Windows replaces no file that is open
  EXPECT_FALSE(kept_copy(dir.path(""), "http://example.org/MPCORB.DAT.gz").open());
  keep(entry, "second", record_of("second", "\"2\""));
  entry.drop(first);
  EXPECT_EQ(read_file(entry.data_path), "second");
  entry.drop(record_of("second", "\"2\""));
  EXPECT_FALSE(entry.open());
  // A record written before copies were checked has no check to prove one.
  write_file(entry.validators_path, "quelvarn validators 1\nurl " + entry.url + "\netag \"0\"\n");
  write_file(entry.data_path, "old");
  ASSERT_TRUE(entry.open());
  EXPECT_FALSE(entry.open()->record.check);
}

// An exclusive lock keeps out every other, shared locks one another only
// out of the exclusive one.
TEST(DownloadCache, LockExcludesWriters) {
  temp_dir dir;
  std::string path = dir.path("entry.lock");
  EXPECT_THROW(file_lock(path, file_lock::kind::shared), write_error);  // no writer yet
  std::atomic<bool> taken{false};
  std::thread other;
  {
    file_lock writer(path, file_lock::kind::exclusive);
    other = std::thread([&] {
      file_lock reader(path, file_lock::kind::shared);
      file_lock another_reader(path, file_lock::kind::shared);
      taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(taken);
  }
  other.join();
  EXPECT_TRUE(taken);
}

// Runs keeping copies at the same time as others read them: every copy read
// is the one its record describes.
TEST(DownloadCache, ConcurrentRunsNeverPairAnotherCopy) {
  temp_dir dir;
  kept_copy entry(dir.path(""), "http://example.org/CometEls.txt");
  keep(entry, "copy 0", record_of("copy 0", "\"0\""));
  std::atomic<int> mismatched{0};
  std::vector<std::thread> runs;
  for (int run = 1; run <= 4; ++run) {
    runs.emplace_back([&, run] {
      for (int i = 0; i < 15; ++i) {
        std::string name = std::to_string(run);
        std::string bytes = "copy " + name + std::string(static_cast<std::size_t>(i * 97), 'x');
        try {
          keep(entry, bytes, record_of(bytes, name));
        } catch (const io_error&) {
          // Windows replaces no file another run has open: the old pair stays.
        }
        // A copy that cannot be opened while another run replaces it (as
        // on Windows) is fetched again: harmless. A copy that opens must
        // be the one its record names.
        std::optional<opened_copy> opened = entry.open();
        if (opened && check_of(*opened->to_check.source) != *opened->record.check) ++mismatched;
      }
    });
  }
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(mismatched, 0);
}

}  // namespace
}  // namespace quelvarn
