#include "memory/name_claims.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/sha256.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"
#include "support/file_memory_calls.h"

namespace tavik {
namespace {

using testing::CrLf;
using testing::ReadRawFile;
using testing::WriteRawFile;

constexpr std::string_view kAnnKey = "ann-key-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr std::string_view kBobKey = "bob-key-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

std::string ClaimLine(std::string_view key, std::string_view name) {
  return Sha256Hex(key) + " " + std::string(name);
}

class NameClaimsTest : public ::testing::Test {
 protected:
  NameUse Use(std::string_view name, std::string_view key) {
    return UseName(DataDir(dir_.path()), name, key);
  }
  std::string File() const { return ReadRawFile(dir_.path(), kNameClaimsName); }
  testing::TempDir dir_;
};

TEST_F(NameClaimsTest, TheFirstVisitorToGiveANameOwnsIt) {
  EXPECT_EQ(Use("Ann", kAnnKey), NameUse::kClaimed);
  // The file holds the key's digest, never the key.
  EXPECT_EQ(File(), CrLf({ClaimLine(kAnnKey, "Ann")}));
  EXPECT_EQ(File().find(kAnnKey), std::string::npos);
  // Names compare as users do: case of a to z, first 20 bytes.
  const struct {
    std::string_view name, key;
    NameUse use;
  } cases[] = {
      {"ann", kAnnKey, NameUse::kOwn},
      {"ANN", kBobKey, NameUse::kTaken},
      {"Ann", "", NameUse::kTaken},          // a visitor without a key
      {"Ann ", kBobKey, NameUse::kClaimed},  // a trailing blank is another name
      {"Bob", "", NameUse::kFree},           // free, and a keyless visitor claims nothing
      {"Bob", kBobKey, NameUse::kClaimed},
      {"bob", kAnnKey, NameUse::kTaken},
      {"", kAnnKey, NameUse::kFree},  // Enter alone and Esc's BYE are everyone's
      {"bye", kAnnKey, NameUse::kFree},
      {"BYE", kBobKey, NameUse::kFree},
      {"Abcdefghijklmnopqrstuvw", kAnnKey, NameUse::kClaimed},
      {"ABCDEFGHIJKLMNOPQRSTxyz", kBobKey, NameUse::kTaken},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Use(c.name, c.key), c.use) << "'" << c.name << "' by " << c.key;
  }
  EXPECT_EQ(File(), CrLf({ClaimLine(kAnnKey, "Ann"), ClaimLine(kBobKey, "Ann "),
                          ClaimLine(kBobKey, "Bob"), ClaimLine(kAnnKey, "Abcdefghijklmnopqrst")}));
}

TEST_F(NameClaimsTest, AMissingFileIsNoClaimsAndOnlyAClaimMakesIt) {
  EXPECT_EQ(Use("Ann", ""), NameUse::kFree);
  EXPECT_FALSE(FileExists(DataDir(dir_.path()), kNameClaimsName));
  EXPECT_EQ(Use("Ann", kAnnKey), NameUse::kClaimed);
  EXPECT_TRUE(ReleaseName(DataDir(dir_.path()), "ANN"));
  EXPECT_EQ(File(), "");
  EXPECT_FALSE(ReleaseName(DataDir(dir_.path()), "Ann")) << "released already";
  EXPECT_EQ(Use("Ann", kBobKey), NameUse::kClaimed) << "a released name is free again";
}

TEST_F(NameClaimsTest, ADamagedLineFreesOnlyItsNameAndGoesAtTheNextClaim) {
  WriteRawFile(
      dir_.path(), kNameClaimsName,
      CrLf({ClaimLine(kAnnKey, "Ann"), ClaimLine(kBobKey, "Bob").substr(1),  // a digit short
            "XYZ" + ClaimLine(kBobKey, "Cid").substr(3),                     // not hexadecimal
            ClaimLine(kBobKey, "Dan").substr(0, 64) + "\tDan",               // no blank
            ClaimLine(kBobKey, "An overlong name of many bytes"),
            ClaimLine(kBobKey, ""),  // the empty name is never claimed
            "", "junk"}) +
          Sha256Hex(kBobKey) + " Eve");  // a last line without a line end
  const std::vector<std::optional<NameClaim>> read = ReadNameClaims(DataDir(dir_.path()));
  ASSERT_EQ(read.size(), 9u);
  int valid = 0;
  for (const auto& claim : read) valid += claim.has_value();
  EXPECT_EQ(valid, 2);
  EXPECT_EQ(Use("Ann", kBobKey), NameUse::kTaken);
  EXPECT_EQ(Use("Eve", kAnnKey), NameUse::kTaken);
  EXPECT_EQ(Use("Bob", kAnnKey), NameUse::kClaimed);
  EXPECT_EQ(File(), CrLf({ClaimLine(kAnnKey, "Ann"), ClaimLine(kBobKey, "Eve"),
                          ClaimLine(kAnnKey, "Bob")}));
}

TEST_F(NameClaimsTest, AFullFileKeepsItsClaimsAndLetsNewNamesGoUnclaimed) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < kMaxNameClaims; ++i)
    lines.push_back(ClaimLine(kAnnKey, "N" + std::to_string(i)));
  WriteRawFile(dir_.path(), kNameClaimsName, CrLf(lines));
  EXPECT_EQ(Use("Newcomer", kBobKey), NameUse::kFree);
  EXPECT_EQ(Use("N4095", kBobKey), NameUse::kTaken);
  EXPECT_EQ(File(), CrLf(lines));
}

TEST_F(NameClaimsTest, KilledAtAnyStepOfAClaimTheFileIsOldOrNew) {
  const std::string old = CrLf({ClaimLine(kAnnKey, "Ann")});
  const std::string claimed = CrLf({ClaimLine(kAnnKey, "Ann"), ClaimLine(kBobKey, "Bob")});
  testing::FaultyFileSystem fs;
  fs.LimitWrites(16);  // so that a kill can fall inside the write too
  const auto claim = [&] { UseName(DataDir(dir_.path(), fs), "Bob", kBobKey); };
  WriteRawFile(dir_.path(), kNameClaimsName, old);
  claim();
  ASSERT_EQ(File(), claimed);
  const size_t steps = fs.Count();
  for (size_t n = 1; n <= steps; ++n) {
    WriteRawFile(dir_.path(), kNameClaimsName, old);
    fs.Revive();
    fs.KillAt(n);
    testing::RunUntilKilled(fs, claim, n);
    fs.Revive();
    const DataDir restarted(dir_.path(), fs);
    RecoverDataFiles(restarted);  // what the server's next start does
    const std::string after = File();
    EXPECT_TRUE(after == old || after == claimed) << "killed at step " << n << ": " << after;
    std::vector<std::string> names;
    PosixFileSystem().ListDirectory(dir_.path(), names);
    EXPECT_EQ(names, std::vector<std::string>{std::string(kNameClaimsName)}) << n;
  }
}

}  // namespace
}  // namespace tavik
