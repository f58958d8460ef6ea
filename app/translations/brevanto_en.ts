<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TfrmMain</name>
    <message>
        <source>BrevantoMP3剪取软件</source>
        <translation>BrevantoMP3 Cutter</translation>
    </message>
    <message>
        <source>Shift+右击鼠标(F2键)==选择起始点  右击鼠标(F3键)==选择终止点  按F5剪切</source>
        <translation>Shift+right click (F2) == start point  Right click (F3) == end point  F5 cuts</translation>
    </message>
    <message>
        <source>设置文件“%1”不是普通文件，未读取，使用默认设置。</source>
        <translation>The settings file “%1” is not a regular file: it was not read, and the defaults are used.</translation>
    </message>
    <message>
        <source>设置文件“%1”大于1 MiB，未读取，使用默认设置。</source>
        <translation>The settings file “%1” is larger than 1 MiB: it was not read, and the defaults are used.</translation>
    </message>
    <message>
        <source>没有可移动的标记：请先用F2或F3设置</source>
        <translation>No mark to move: set one with F2 or F3 first</translation>
    </message>
    <message>
        <source>像素毫秒数已是%1</source>
        <translation>The scale is %1 milliseconds per pixel already</translation>
    </message>
    <message>
        <source>停止时不能重复：请先播放</source>
        <translation>Nothing to repeat while stopped: play first</translation>
    </message>
    <message>
        <source>循环需要起点和终点：请先用F2和F3设置</source>
        <translation>A loop needs the start and end marks: set them with F2 and F3 first</translation>
    </message>
    <message>
        <source>速度 %1%</source>
        <translation>Speed %1%</translation>
    </message>
    <message>
        <source>单句重复 ×%1</source>
        <translation>Repeat sentence ×%1</translation>
    </message>
    <message>
        <source>区间循环 ×%1</source>
        <translation>Loop the marks ×%1</translation>
    </message>
    <message>
        <source>不是 Layer III 的文件：片段按原样整帧写出，只加了标签</source>
        <translation>Not a Layer III file: the piece is whole frames as they are, with the tags only</translation>
    </message>
    <message>
        <source>帧的格式在片段中有变化：片段按原样整帧写出</source>
        <translation>The frames change format inside the piece: it is whole frames as they are</translation>
    </message>
    <message>
        <source>第 %1 句 %2</source>
        <translation>Sentence %1 at %2</translation>
    </message>
    <message>
        <source>声音服务器没有响应</source>
        <translation>The sound server does not respond</translation>
    </message>
    <message>
        <source>没有声音服务器，无法播放</source>
        <translation>No sound server: nothing can be played</translation>
    </message>
    <message>
        <source>无法打开网页浏览器，请手动访问：%1</source>
        <translation>No web browser could be opened; visit %1 yourself.</translation>
    </message>
    <message>
        <source>文件名太长：连同“.mp3”最多255个字节！</source>
        <translation>The file name is too long: with “.mp3” it may hold at most 255 bytes!</translation>
    </message>
    <message>
        <source>波形图太大（%1 × %2像素），无法显示：请在设置中选用更大的每像素毫秒数。</source>
        <translation>The waveform chart would be too large (%1 × %2 pixels) to show: choose more milliseconds per pixel in Settings.</translation>
    </message>
    <message>
        <source>没有回收站，%1 已被永久删除。</source>
        <translation>There is no trash here: %1 was deleted for good.</translation>
    </message>
    <message>
        <source>剪取的MP3片段</source>
        <translation>Cut MP3 pieces</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>保存句子为LRC文件</source>
        <translation>Save the sentences as an LRC file</translation>
    </message>
    <message>
        <source>剪取所有句子</source>
        <translation>Cut every sentence</translation>
    </message>
    <message>
        <source>请先打开MP3文件！</source>
        <translation>Open an MP3 file first!</translation>
    </message>
    <message>
        <source>正在查找句子，请稍后再试。</source>
        <translation>The sentences are still being found: try again in a moment.</translation>
    </message>
    <message>
        <source>没有找到句子！</source>
        <translation>No sentence was found!</translation>
    </message>
    <message>
        <source>%1 已存在，请输入另一个LRC文件名</source>
        <translation>%1 already exists: enter another name for the LRC file</translation>
    </message>
    <message>
        <source>句子已保存到 %1</source>
        <translation>The sentences were saved to %1</translation>
    </message>
    <message>
        <source>将%1个句子剪取到 %2 吗？同名的MP3片段将被替换。</source>
        <translation>Cut the %1 sentences into %2? Pieces of the same names are replaced.</translation>
    </message>
    <message>
        <source>正在剪取所有句子……</source>
        <translation>Cutting every sentence...</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>mp3文件(*.mp3)</source>
        <translation>MP3 files (*.mp3)</translation>
    </message>
    <message>
        <source>打开音频文件</source>
        <translation>Open audio file</translation>
    </message>
    <message>
        <source>播放初始文件(F7)</source>
        <translation>Play the source file (F7)</translation>
    </message>
    <message>
        <source>试听剪取片段(F8)</source>
        <translation>Play the cut piece (F8)</translation>
    </message>
    <message>
        <source>设置起始点(F2)</source>
        <translation>Set the start point (F2)</translation>
    </message>
    <message>
        <source>设置终止点(F3)</source>
        <translation>Set the end point (F3)</translation>
    </message>
    <message>
        <source>剪取MP3(F5)</source>
        <translation>Cut MP3 (F5)</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>自动滚动</source>
        <translation>Auto scroll</translation>
    </message>
    <message>
        <source>设置每个像素对应的毫秒数</source>
        <translation>Set the milliseconds per pixel</translation>
    </message>
    <message>
        <source>帮助网站</source>
        <translation>Help website</translation>
    </message>
    <message>
        <source>退出程序</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>是否删除选定的MP3片段？</source>
        <translation>Delete the selected MP3 piece?</translation>
    </message>
    <message>
        <source>无法删除 %1：%2</source>
        <translation>Cannot delete %1: %2</translation>
    </message>
    <message>
        <source>只能打开MP3文件！</source>
        <translation>Only MP3 files can be opened!</translation>
    </message>
    <message>
        <source>正在载入“%1”，请稍候；按Esc键可取消。</source>
        <translation>Loading “%1”, please wait; Esc cancels.</translation>
    </message>
    <message>
        <source>正在载入 %p%（Esc取消）</source>
        <translation>Loading %p% (Esc cancels)</translation>
    </message>
    <message>
        <source>文件“%1”中没有本软件能播放的音频！</source>
        <translation>The file “%1” holds no audio this program can play!</translation>
    </message>
    <message>
        <source>请选择需要剪取的MP3文件！</source>
        <translation>Please choose the MP3 file to cut!</translation>
    </message>
    <message>
        <source>请选择需要剪取的区间！</source>
        <translation>Please choose the range to cut!</translation>
    </message>
    <message>
        <source>剪取的片段不能少于%d毫秒！</source>
        <translation>The piece cannot be shorter than %d milliseconds!</translation>
    </message>
    <message>
        <source>剪取的片段不能少于%1毫秒！</source>
        <translation>The piece cannot be shorter than %1 milliseconds!</translation>
    </message>
    <message>
        <source>保存的文件不能与正在播放的文件同名！</source>
        <translation>The saved file cannot have the same name as the file being played!</translation>
    </message>
    <message>
        <source>请输入文件名</source>
        <translation>Please enter the file name</translation>
    </message>
    <message>
        <source>文件名：</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>请输入有效的文件名：不能为空，不能以“.”开头，也不能含有“/”或空字符！</source>
        <translation>Please enter a valid file name: not empty, not starting with “.”, and without “/” or a NUL character!</translation>
    </message>
</context>
<context>
    <name>TfrmSetup</name>
    <message>
        <source>重复次数（0为不停）：</source>
        <translation>Repeats (0 endless):</translation>
    </message>
    <message>
        <source>每遍后停顿（句长的%）：</source>
        <translation>Pause after each (% of its length):</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>像数毫秒数</source>
        <translation>Milliseconds per pixel</translation>
    </message>
    <message>
        <source>像素毫秒数：</source>
        <translation>Milliseconds per pixel:</translation>
    </message>
    <message>
        <source>制作可直接播放的片段（修复开头、准确时长、保留标签）</source>
        <translation>Make player-ready pieces (clean start, exact length, tags kept)</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>AskText</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>提醒</source>
        <translation>Notice</translation>
    </message>
</context>
</TS>
