// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "tests/support/MessageRecorder.h"

TEST(MessageBox, KeyAnswersAreTheSafeOnes) {
    EXPECT_EQ(MessageBoxKeyAnswer(MB_OK), IDOK);
    EXPECT_EQ(MessageBoxKeyAnswer(MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxKeyAnswer(MB_YESNO), IDNO);
    // A type with extra bits is not a question.
    EXPECT_EQ(MessageBoxKeyAnswer(MB_YESNO | 0x10), IDOK);
}

TEST(MessageBox, RecorderCapturesAndAnswersInOrder) {
    MessageRecorder rec;
    // One answer is queued for three boxes: the first takes IDYES, the second falls back to the
    // key answer for MB_YESNO, IDNO, and the note gets IDOK. Texts are recorded whether or not an
    // answer was queued.
    rec.Answer({IDYES});
    EXPECT_EQ(AppMessageBox(L"first?", MB_YESNO), IDYES);
    EXPECT_EQ(AppMessageBox(L"second?", MB_YESNO), IDNO);
    EXPECT_EQ(AppMessageBox(L"note"), IDOK);
    ASSERT_EQ(rec.Texts().size(), 3u);
    EXPECT_EQ(rec.Texts()[2], L"note");
}
