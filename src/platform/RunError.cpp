/*
 * Turns an error number into an exception whose what() text joins number and description, as in
 * "error 53: " and the text, while both stay readable on their own.
 */
#include "platform/RunError.h"

namespace starsail {

// A number without a row, such as 54, gets the general text, so the result is never empty.
std::string ErrorDescription(int number)
{
    switch (number) {
    case 5: return "无效的过程调用或参数";
    case 6: return "溢出";
    case 7: return "内存溢出";
    case 9: return "下标越界";
    case 11: return "除数为零";
    case 13: return "类型不匹配";
    case 52: return "错误的文件名或号码";
    case 53: return "文件未找到";
    case 55: return "文件已打开";
    case 57: return "设备 I/O 错误";
    case 58: return "文件已存在";
    case 59: return "错误的记录长度";
    case 61: return "磁盘已满";
    case 62: return "输入超出文件尾";
    case 70: return "拒绝的权限";
    case 75: return "路径/文件访问错误";
    case 76: return "路径未找到";
    case 380: return "无效的属性值";
    case 480: return "不能创建 AutoRedraw 图像";
    case 481: return "无效图片";
    default: return "应用程序定义的错误或对象定义的错误";
    }
}

// The base class is initialised before the members, so the message is built before std::move
// empties the parameter.
RunError::RunError(int number, std::string description)
    : std::runtime_error("error " + std::to_string(number) + ": " + description),
      number_(number),
      description_(std::move(description))
{}

RunError::RunError(int number) : RunError(number, ErrorDescription(number)) {}

void RaiseError(int number) { throw RunError(number); }
void RaiseError(int number, const std::string& description) { throw RunError(number, description); }

}  // namespace starsail
