{ An independent reader of the binary component stream: Free Pascal's own
  converter from the binary object format to its text form. The tests run it
  on what our writer produced and compare the text. }
program tpf0_to_text;
{$mode objfpc}{$H+}
uses Classes, SysUtils;
var
  Input, Output: TStream;
begin
  if ParamCount <> 1 then
  begin
    WriteLn(StdErr, 'usage: tpf0_to_text FILE');
    Halt(2);
  end;
  Input := TFileStream.Create(ParamStr(1), fmOpenRead or fmShareDenyNone);
  Output := THandleStream.Create(StdOutputHandle);
  try
    try
      ObjectBinaryToText(Input, Output);
    except
      on E: Exception do
      begin
        WriteLn(StdErr, 'error: ', E.Message);
        Halt(1);
      end;
    end;
  finally
    Input.Free;
    Output.Free;
  end;
end.
