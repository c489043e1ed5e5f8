// What the GUI tests share: a fresh application object per test and a
// catcher for the modal message boxes the program shows. The simulated board
// of the tests that run against one is board_support.h's.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/forms.h"

namespace guitest {

// A message box as the user saw it.
struct Message {
    QString caption;
    QString text;
    bool has_icon = false;
    bool critical = false;
    bool ok_only = false;  // exactly one button, and it is OK
};

// Dismisses every modal message box that opens while it lives, as a user
// clicking OK would, and keeps what each one said. A box without an OK
// button is closed anyway, so a test never waits on it.
class MessageCatcher {
  public:
    MessageCatcher();
    const std::vector<Message>& caught() const { return caught_; }

  private:
    void Poll();
    QTimer timer_;
    std::vector<Message> caught_;
};

// Each test gets an application object of its own and the program's module
// state as at process start. Qt's application outlives it, so that the test
// can still use Qt after the program's Run has torn the GUI down.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    gui::TApplication& app() { return *app_; }

  private:
    std::unique_ptr<QApplication> qt_;
    gui::TApplication* saved_ = nullptr;
    std::unique_ptr<gui::TApplication> app_;
};

}  // namespace guitest
