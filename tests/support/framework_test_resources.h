/*
 * Numeric ids for the test dialog and its edit and label controls.
 */
#pragma once
#define IDD_TEST_DIALOG 101
#define IDC_TEST_EDIT 1001
#define IDC_TEST_LABEL 1002
