#pragma once

// Qt's own dialogs keep what they remember in the user's settings file of Qt's organisation,
// ~/.config/QtProject.conf, which every Qt program shares and which outlasts the run: the file
// dialog writes the folders it visited, its history, view and sidebar when it closes, and reads
// them when it opens. Morvane stores nothing between runs, so this sends the user's settings of
// the process (it has none of its own) to a folder of the run's own, removed when the program
// ends (in the session's runtime folder, $XDG_RUNTIME_DIR, which is kept in memory): the dialogs
// remember within the run, as before, and nothing after it, nor anything another program wrote.
// Called before the first dialog opens; later calls change nothing.
void keepQtSettingsForTheRun();
