// The hourglass: a wait cursor shown for as long as a scope runs, restored however it ends.
#pragma once

namespace platform::gui {

// Shows the wait cursor over the whole application while alive. Guards nest: the cursor goes
// back to what it was when the outermost guard ends, after an exception too. Without a
// QGuiApplication it does nothing.
class THourglass {
public:
    THourglass();
    ~THourglass();
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;

private:
    bool FActive;
};

} // namespace platform::gui
