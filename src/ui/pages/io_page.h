// Page "手动IO控制" (hidden and unreachable): single switching points of the test fixture, one
// button each, all with one handler sending the button's action code (command 11).
#pragma once

#include <QWidget>
#include <cstdint>

#include "ui/pages/page_context.h"

class QPushButton;

namespace kq {

struct IoButton {
  uint8_t action;  // the button's Tag, sent as the action code
  const char* name;
  const char* caption;
};
inline constexpr IoButton kIoButtons[] = {
    {0, "Button25", "MD+High"},           {1, "Button26", "MD+Low"},
    {2, "Button27", "MD+Float"},          {3, "Button28", "MD-High"},
    {4, "Button29", "MD-Low"},            {5, "Button30", "MD-Float"},
    {6, "Button1", "D+A120High"},         {7, "Button2", "D+A120Low"},
    {8, "Button3", "D+A120Float"},        {9, "Button4", "D+A100KHigh"},
    {10, "Button5", "D+A100KLow"},        {11, "Button6", "D+A100KFloat"},
    {12, "Button7", "D-A120High"},        {13, "Button8", "D-A120Low"},
    {14, "Button9", "D-A120Float"},       {15, "Button10", "D-A100KHigh"},
    {16, "Button11", "D-A100KLow"},       {17, "Button12", "D-A100KFloat"},
    {18, "Button13", "DPB120High"},       {19, "Button14", "DPB120Low"},
    {20, "Button15", "DPB120Float"},      {21, "Button16", "DPB100KHigh"},
    {22, "Button17", "DPB100KLow"},       {23, "Button18", "DPB100KFloat"},
    {24, "Button19", "DMB120High"},       {25, "Button20", "DMB120Low"},
    {26, "Button21", "DMB120Float"},      {27, "Button22", "DMB100KHigh"},
    {28, "Button23", "DMB100KLow"},       {29, "Button24", "DMB100KFloat"},
    {30, "Button36", "开通单头输出"},     {31, "Button37", "关闭单头输出"},
    {32, "Button38", "接VPU"},            {33, "Button39", "接VPD"},
    {34, "Button40", "接下面VD+"},        {35, "Button41", "接下面VD-"},
    {36, "Button42", "接上面VD+"},        {37, "Button43", "接上面VD-"},
    {38, "Button44", "下面继电器接通"},   {39, "Button45", "下面继电器断开"},
    {40, "Button46", "上面继电器接通"},   {41, "Button47", "上面继电器断开"},
    {42, "Button34", "电源继电器接通"},   {43, "Button35", "电源继电器断开"},
    {44, "Button48", "所有DQ输出高电平"}, {45, "Button49", "所有DQ输出低电平"},
    {46, "Button50", "接VQ"},
};

class IoPage : public QWidget {
  Q_OBJECT
 public:
  explicit IoPage(PageContext context, QWidget* parent = nullptr);
  // The handler of every button: the low byte of the sender's Tag as the action code.
  void Button25Click(QPushButton* sender);

 private:
  PageContext context_;
};

}  // namespace kq
