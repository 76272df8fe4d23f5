/*
 * Checks the logger's line format, level filter, length limit, hex dump, file rotation and use
 * from several threads. The fixture gives each test its own logger and directory, with file
 * logging on and the level at debug so that no line is filtered unless a test changes this.
 * Results are read back from file number 1, the one being written; higher numbers hold older logs.
 */
#include "runtime/logger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.SetLogDirectory(dir_.path().c_str());
    log_.SetFileLogging(1);
    log_.SetLevel(Logger::kLevelDebug);
  }
  std::string FileNumber(int n) const {
    char path[512];
    log_.NumberedFilePath(n, path, sizeof(path));
    return path;
  }
  std::string Current() const { return ReadWholeFile(FileNumber(1)); }

  TempDir dir_;
  Logger log_;
};

TEST_F(LoggerTest, LinesCarryTimestampAndTag) {
  log_.LogAlways("plain %d", 1);
  log_.LogWarning("careful");
  log_.LogError("broken %s", "pipe");
  // Date, time with milliseconds and " : " come before the text. An untagged line has an extra
  // space where the tag would start, hence " plain 1" below.
  const std::regex line_form(
      "^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} : (.*)$");
  std::vector<std::string> texts;
  std::string text = Current();
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::smatch match;
    const std::string line = text.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
    texts.push_back(match[1]);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{" plain 1", "[WARNING] careful", "[ERROR] broken pipe"}));
}

// Errors and LogAlways lines appear at every level, warnings from 1 and debug lines from 2. Each
// case uses a fresh directory and logger so that earlier letters are not counted.
TEST_F(LoggerTest, LevelFiltersLines) {
  struct Case {
    int32_t level;
    std::string expected;
  } cases[] = {
      {0, "EA"},
      {1, "EWA"},
      {2, "EWDA"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Logger log;
    log.SetLogDirectory(dir.path().c_str());
    log.SetFileLogging(1);
    log.SetLevel(c.level);
    log.LogError("E");
    log.LogWarning("W");
    log.LogDebug("D");
    log.LogAlways("A");
    char path[512];
    log.NumberedFilePath(1, path, sizeof(path));
    // Each message is one letter at the end of its line.
    std::string messages;
    const std::string text = ReadWholeFile(path);
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '\n') messages.push_back(text[i - 1]);
    }
    EXPECT_EQ(messages, c.expected) << "level " << c.level;
  }
}

TEST_F(LoggerTest, SetLevelClamps) {
  log_.SetLevel(-5);
  EXPECT_EQ(log_.GetLevel(), 0);
  log_.SetLevel(7);
  EXPECT_EQ(log_.GetLevel(), 2);
}

// With file logging off, neither a message nor a hex dump may even create the log file.
TEST_F(LoggerTest, BothOutputsOffTouchesNoFile) {
  log_.SetFileLogging(0);
  log_.LogError("nothing");
  log_.LogHexDump("T", "ab", 2);
  EXPECT_FALSE(dir_.Exists("ravix-log-01.txt"));
}

TEST_F(LoggerTest, LongMessageIsCutTo2046Characters) {
  const std::string long_text(3000, 'x');
  log_.LogAlways("%s", long_text.c_str());
  const std::string text = Current();
  // Skips the four characters of " :  ", the separator and the blank tag; the 1 subtracted below
  // is the newline. The cut therefore applies to the message alone, not to the whole line.
  const size_t start = text.find(" :  ") + 4;
  EXPECT_EQ(text.size() - start - 1, 2046u);
}

TEST_F(LoggerTest, HexDumpGroupsEightBytes) {
  uint8_t bytes[20];
  // Values from 0xa0 up have the high bit set and would print with extra f digits if they were
  // widened as signed characters.
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(i + 0xa0);
  log_.LogHexDump("CMD BUFFER", bytes, 20);
  const std::string text = Current();
  const size_t start = text.find(" : ") + 3;
  EXPECT_EQ(text.substr(start),
            "CMD BUFFER - a0 a1 a2 a3 a4 a5 a6 a7   a8 a9 aa ab ac ad ae af   b0 b1 b2 b3 \n");
  log_.LogHexDump("%s%n", bytes, 0);  // the title is never a format
  EXPECT_NE(Current().find("%s%n - \n"), std::string::npos);
}

// Rotation happens right after the line that reaches the limit, so file 1 is missing until the
// next message creates it. Each file moves up one number, gaps in the numbering are allowed, and
// number 10 is dropped instead of becoming 11.
TEST_F(LoggerTest, RotationMovesFilesUpAndDropsTheTenth) {
  for (int n : {1, 2, 5, 10}) WriteWholeFile(FileNumber(n), "file " + std::to_string(n) + "\n");
  // Fill the current file to just below the limit: the next line crosses it.
  WriteWholeFile(FileNumber(1), std::string(Logger::kRotateSize - 40, 'z'));
  log_.LogAlways("below");
  ASSERT_EQ(access(FileNumber(1).c_str(), F_OK), 0) << "1048575 bytes or less stay";
  log_.LogAlways("%s", std::string(64, 'c').c_str());
  EXPECT_NE(access(FileNumber(1).c_str(), F_OK), 0);
  EXPECT_EQ(ReadWholeFile(FileNumber(3)), "file 2\n");
  EXPECT_EQ(ReadWholeFile(FileNumber(6)), "file 5\n");
  EXPECT_EQ(access(FileNumber(10).c_str(), F_OK), -1);
  EXPECT_EQ(access((dir_.path() + "/ravix-log-11.txt").c_str(), F_OK), -1);
  log_.LogAlways("fresh");
  EXPECT_NE(Current().find("fresh"), std::string::npos);
  EXPECT_EQ(Current().find("zzz"), std::string::npos);
}

// Four threads write 200 lines each. Interleaved writes would give lines that do not finish with
// "end", and lost ones would lower the count from 800. The output stays far below the rotation
// size, so file 1 holds all of it.
TEST_F(LoggerTest, ConcurrentWritersKeepLinesWhole) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) log_.LogDebug("writer %d line %d end", t, i);
    });
  }
  for (auto& w : writers) w.join();
  const std::string text = Current();
  size_t lines = 0;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_EQ(text.compare(end - 3, 3, "end"), 0);
    ++lines;
  }
  EXPECT_EQ(lines, 800u);
}

}  // namespace
