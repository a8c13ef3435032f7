; Before the installer or the uninstaller touches the program folder, a running VORNA of this
; user is asked to close, the way its window's own close would (so its window state is saved):
; its hidden hand-off window takes a WM_COPYDATA with the close tag. The files a running copy
; maps (the program and its loader) then have to open for exclusive write; that also catches a
; copy that hangs, or one of another user. Until they do, the user is asked to close VORNA and
; retry; cancelling, or a silent run, ends with status 2 and nothing changed.
; Needs IDENTIFIER defined.

!define CLOSE_TAG 1543  ; the program's close request on its hand-off window
!define HANDOFF_CLASS "${IDENTIFIER}-sic"
!define HANDOFF_TITLE "${IDENTIFIER}-siw"
!define ANSWER_WAIT_MS 5000
!define CLOSE_WAIT_MS 10000
!define RUNNING_TEXT "VORNA masih berjalan. Tutup VORNA, lalu pilih Coba lagi."

; 1 once a running copy was closed here, so that an upgrade can start the new program.
Var ClosedRunningVorna

!macro EXCLUSIVE_WRITE_CHECK file label
  IfFileExists "${file}" 0 ${label}_done
  ; GENERIC_WRITE, no sharing, OPEN_EXISTING: refused while any process maps the file.
  System::Call 'kernel32::CreateFileW(w "${file}", i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p .r0'
  StrCmp $0 -1 0 ${label}_close
  StrCpy $R0 0
  Goto ${label}_done
  ${label}_close:
  System::Call 'kernel32::CloseHandle(p r0)'
  ${label}_done:
!macroend

!macro CLOSE_RUNNING_FUNCTIONS un
  ; Asks a running copy to close and waits for its process to end. A copy that does not
  ; answer (its main thread hangs) is not waited for: it would not end by itself.
  Function ${un}AskRunningVornaToClose
    FindWindow $1 "${HANDOFF_CLASS}" "${HANDOFF_TITLE}"
    StrCmp $1 0 done
    System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r2) i'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r2) p .r3'  ; SYNCHRONIZE
    ; COPYDATASTRUCT on x64: dwData, cbData, padding, lpData.
    System::Call '*(p ${CLOSE_TAG}, i 0, i 0, p 0) p .r4'
    System::Call 'user32::SendMessageTimeoutW(p r1, i 0x004A, p 0, p r4, i 0x0002, \
                  i ${ANSWER_WAIT_MS}, *p .r5) p .r6'  ; WM_COPYDATA, SMTO_ABORTIFHUNG
    System::Free $4
    StrCmp $3 0 done
    StrCmp $6 0 release
    System::Call 'kernel32::WaitForSingleObject(p r3, i ${CLOSE_WAIT_MS}) i .r5'
    StrCmp $5 0 0 release
    StrCpy $ClosedRunningVorna 1
    release:
    System::Call 'kernel32::CloseHandle(p r3)'
    done:
  FunctionEnd

  ; $R0: 1 when the files a running copy holds can be replaced.
  Function ${un}VornaFilesReplaceable
    StrCpy $R0 1
    !insertmacro EXCLUSIVE_WRITE_CHECK "$INSTDIR\vorna.exe" program
    !insertmacro EXCLUSIVE_WRITE_CHECK "$INSTDIR\WebView2Loader.dll" loader
  FunctionEnd

  Function ${un}CloseRunningVorna
    retry:
    Call ${un}AskRunningVornaToClose
    Call ${un}VornaFilesReplaceable
    StrCmp $R0 1 done
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${RUNNING_TEXT}" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
    done:
  FunctionEnd
!macroend
