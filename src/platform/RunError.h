// Numbered run-time errors: every failure of the system carries a number and a description,
// and each routine's error rule decides what a number means for it.
#pragma once
#include <stdexcept>
#include <string>

namespace starsail {

class RunError : public std::runtime_error {
public:
    RunError(int number, std::string description);
    explicit RunError(int number);
    int Number() const { return number_; }
    const std::string& Description() const { return description_; }

private:
    int number_;
    std::string description_;
};

// The standard description of an error number (Chinese, as the system shows it).
std::string ErrorDescription(int number);

[[noreturn]] void RaiseError(int number);
[[noreturn]] void RaiseError(int number, const std::string& description);

// The error rule of a statement: runs it and hands a run-time error it raises to onError, which
// goes on (returns) or passes the error on (`throw;`).
template <typename Statement, typename OnError>
void OnRunError(Statement&& statement, OnError&& onError)
{
    try {
        statement();
    } catch (const RunError& e) {
        onError(e);
    }
}
// Goes on after any run-time error of the statement.
template <typename Statement>
void ResumeNext(Statement&& statement)
{
    OnRunError(statement, [](const RunError&) {});
}

namespace err {
constexpr int InvalidCall = 5;
constexpr int Overflow = 6;
constexpr int OutOfMemory = 7;
constexpr int SubscriptOutOfRange = 9;
constexpr int DivisionByZero = 11;
constexpr int TypeMismatch = 13;
constexpr int BadFileName = 52;
constexpr int FileNotFound = 53;
constexpr int FileAlreadyOpen = 55;
constexpr int DeviceIo = 57;
constexpr int BadRecordLength = 59;
constexpr int DiskFull = 61;
constexpr int InputPastEnd = 62;
constexpr int PermissionDenied = 70;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
constexpr int InvalidPropertyValue = 380;
constexpr int CannotCreateImage = 480;
constexpr int InvalidPicture = 481;
}  // namespace err

}  // namespace starsail
