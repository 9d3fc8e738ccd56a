; A protected function's epilogue as cl.exe writes it, for 32-bit code: the
; 64-bit return value is in EDX:EAX before the stack cookie check is called,
; and must still be there after it.
;   unsigned long long __cdecl quendleReturnThroughCheck(void)
.686P
.MODEL FLAT

EXTERN ___security_cookie:DWORD
EXTERN @__security_check_cookie@4:PROC

.CODE

_quendleReturnThroughCheck PROC PUBLIC
    mov eax, 5EC0DE01h
    mov edx, 12345678h
    mov ecx, ___security_cookie         ; the cookie as the frame saved it
    call @__security_check_cookie@4
    ret
_quendleReturnThroughCheck ENDP

END
