// Yes/No questions that business code asks the user. The host hands in a prompt (a window
// adapts its message box in a few lines, tests script the answers); without one every question
// answers its default, so an operation that needs a confirmation does not run on its own.
#pragma once

#include <QString>
#include <memory>

class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    // True for Yes. An exception thrown here reaches the operation's caller unchanged.
    virtual bool AskYesNo(const QString& message, const QString& title) = 0;
};
using IUserPromptPtr = std::shared_ptr<IUserPrompt>;

// The answer of `prompt`, or `answerWithoutPrompt` when there is none.
inline bool AskUserYesNo(
    IUserPrompt* prompt, const QString& message, const QString& title, bool answerWithoutPrompt = false)
{
    return prompt ? prompt->AskYesNo(message, title) : answerWithoutPrompt;
}
