#pragma once

#include <QString>

#include <exception>
#include <string>
#include <utility>

namespace quvix {

// A failure a command could not handle itself. Its message is the text the user sees,
// unchanged, in the error box of the program's one failure handler.
class Failure : public std::exception
{
public:
    explicit Failure(QString message) : message_(std::move(message)), utf8_(message_.toStdString())
    {
    }
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// Runs one command and hands any failure to onFailure, so that nothing ever
// propagates into Qt's event loop.
template <typename Command, typename Handler>
void runGuarded(Command&& command, Handler&& onFailure) noexcept
{
    try {
        command();
    } catch (const Failure& failure) {
        onFailure(failure.message());
    } catch (const std::exception& failure) {
        onFailure(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        onFailure(QStringLiteral("Unknown failure"));
    }
}

} // namespace quvix
