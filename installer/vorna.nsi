; Per-user installer of VORNA: no administrator rights, a Start-menu shortcut, an uninstaller.
; makensis gets the file paths from the build: PROGRAM, OUTFILE, ICON, VERSION, LOADER
; (Microsoft's WebView2Loader.dll, checked by the build to be the SDK's) and LOADER_LICENSE;
; when the build signs, SIGN_CMAKE and SIGN_SCRIPT (cmake -DFILE=<file> -P <script> signs a file).
; The program is x64 only; so is its installer (and Wine without its 32-bit half can run it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"

!ifdef SIGN_SCRIPT
  ; The uninstaller is signed before it is packed, the installer once it is written; a failed
  ; signing fails the build.
  !uninstfinalize '"${SIGN_CMAKE}" "-DFILE=%1" -P "${SIGN_SCRIPT}"' = 0
  !finalize '"${SIGN_CMAKE}" "-DFILE=%1" -P "${SIGN_SCRIPT}"' = 0
!endif

!define PRODUCT "VORNA"
!define PUBLISHER "Dunvale Studio"
!define IDENTIFIER "id.dunvalestudio.vorna"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vorna.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Indonesian"

!include "close_running.nsh"
!insertmacro CLOSE_RUNNING_FUNCTIONS ""
!insertmacro CLOSE_RUNNING_FUNCTIONS "un."

; A file that cannot be written stops the installation instead of being skipped.
AllowSkipFiles off

Section "Install"
  SetShellVarContext current
  ; Nothing is written before a running copy has gone.
  Call CloseRunningVorna
  SetOutPath "$INSTDIR"
  File "/oname=vorna.exe" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  File "/oname=WebView2Loader-LICENSE.txt" "${LOADER_LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vorna.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vorna.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; The copy this upgrade closed comes back as the new program. (Shown, the finish page offers
  ; to start it.)
  IfSilent 0 +3
  StrCmp $ClosedRunningVorna 1 0 +2
  Exec '"$INSTDIR\vorna.exe"'
SectionEnd

; The web view's data and the window-state file are the user's and stay.
Section "Uninstall"
  SetShellVarContext current
  Call un.CloseRunningVorna
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\vorna.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\WebView2Loader-LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
