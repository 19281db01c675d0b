#pragma once
// Resource and control ids of Duoglint.exe, shared by the .rc and the code.

#define IDD_MAIN 101
#define IDI_MAIN 104

#define IDC_SOURCE2 40000
#define IDC_DEFAULTS 40001
#define IDC_CREATE 40002
#define IDC_GAMMA 40003
#define IDC_FADE1 40004
#define IDC_FADE2 40005
#define IDC_SHIFT 40006
#define IDC_SOURCE1 40007
