#pragma once
// A temporary folder for one test, removed with everything in it afterwards.
#include <gtest/gtest.h>

#include <string>

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // `name` joined to the folder.
    std::string file(const std::string& name) const;
    // Writes `content` to `name` (folders created as needed); returns the full path.
    std::string write(const std::string& name, std::string_view content) const;
    // The content of `name`, "" when it can't be read.
    std::string read(const std::string& name) const;

  private:
    std::string path_;
};

// A fixture that runs each test inside its own temporary folder as the working directory,
// for code that uses paths relative to it.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    TempDir dir;

  private:
    std::string previous_;
};
