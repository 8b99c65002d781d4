<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>package</name>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="348"/>
        <source>not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="357"/>
        <source>not a picture</source>
        <translation>不是图片</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="366"/>
        <source>a camera raw file</source>
        <translation>相机原始格式文件</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="398"/>
        <source>a broken link</source>
        <translation>失效的链接</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="43"/>
        <location filename="../src/package/PictureRows.cpp" line="26"/>
        <source>&apos;%1&apos;: %2</source>
        <translation>“%1”：%2</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="48"/>
        <source>cannot be read: %1</source>
        <translation>无法读取：%1</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="52"/>
        <location filename="../src/package/PictureRows.cpp" line="257"/>
        <source>is not a JPEG that can be decoded: %1</source>
        <translation>不是可以解码的 JPEG：%1</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="56"/>
        <location filename="../src/package/PictureRows.cpp" line="49"/>
        <source>cannot be read as %1: %2</source>
        <translation>无法按 %1 读取：%2</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="257"/>
        <source> and </source>
        <translation> 和 </translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="258"/>
        <source> or </source>
        <translation> 或 </translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="259"/>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="347"/>
        <source>is not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="355"/>
        <location filename="../src/package/PictureImport.cpp" line="890"/>
        <source>is not a picture of a known type (%1)</source>
        <translation>不是已知类型的图片（%1）</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="364"/>
        <source>is a camera raw file, which cannot be converted here: give its JPEG instead</source>
        <translation>是相机原始文件，这里无法转换：请改用它的 JPEG</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="370"/>
        <source>is a %1 picture, which this machine cannot read</source>
        <translation>是 %1 图片，本机无法读取</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="386"/>
        <source>cannot be listed: %1</source>
        <translation>无法列出内容：%1</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="409"/>
        <source>&apos;-&apos; reads a list of pictures, but there is no list to read</source>
        <translation>“-”读取图片列表，但没有可读的列表</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="432"/>
        <source>holds no picture</source>
        <translation>里面没有图片</translation>
    </message>
    <message>
        <location filename="../src/package/PictureRows.cpp" line="33"/>
        <source>is %1 × %2 pixels; converting it would take %3 MB, more than the %4 MB one picture may take</source>
        <translation>有 %1 × %2 个像素；转换它需要 %3 MB，超过了一张图片最多可用的 %4 MB</translation>
    </message>
    <message>
        <location filename="../src/package/PictureRows.cpp" line="480"/>
        <source>cannot be encoded as JPEG: %1</source>
        <translation>无法编码为 JPEG：%1</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="583"/>
        <location filename="../src/package/PictureImport.cpp" line="663"/>
        <source>no pixels</source>
        <translation>没有像素</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="673"/>
        <source>turned upright</source>
        <translation>已转正</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="674"/>
        <source>converted from %1</source>
        <translation>已从 %1 转换</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="676"/>
        <source>shrunk</source>
        <translation>已缩小</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="677"/>
        <source>%1, shrunk</source>
        <translation>%1，已缩小</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="785"/>
        <source>cannot be converted: no room for the converted file in &apos;%1&apos;: %2</source>
        <translation>无法转换：“%1”中放不下转换后的文件：%2</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="801"/>
        <source>cannot be converted: cannot write &apos;%1&apos;: %2</source>
        <translation>无法转换：无法写入“%1”：%2</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="811"/>
        <source>cannot be linked: %1</source>
        <translation>无法链接：%1</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="844"/>
        <source>is in the way of the folder for the linked pictures</source>
        <translation>占用了链接图片文件夹的位置</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="847"/>
        <source>cannot be replaced: %1</source>
        <translation>无法替换：%1</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="854"/>
        <source>cannot be made: %1</source>
        <translation>无法创建：%1</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="936"/>
        <source>must be %1 to play, which a linked package cannot do: pack it without --linked</source>
        <translation>必须经过处理（%1）才能播放，链接的包做不到：请不用 --linked 打包</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="940"/>
        <source>is a %1 picture, but a linked picture&apos;s type is the end of its name</source>
        <translation>是 %1 图片，但链接图片的类型取自文件名的结尾</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="1009"/>
        <source>the pictures alone are %1 bytes; the player reads a saver of at most 2,147,483,647. Pack it linked (--linked) to keep the files where they are, or shrink the photos (--max-pixels)</source>
        <translation>仅图片就有 %1 字节；播放程序最多读取 2,147,483,647 字节的屏幕保护文件。请用链接方式打包（--linked）让文件留在原处，或缩小照片（--max-pixels）</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="1119"/>
        <source>music file &apos;%1&apos;: cannot be read: %2</source>
        <translation>音乐文件“%1”：无法读取：%2</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="1121"/>
        <source>music file &apos;%1&apos;: is not a regular file</source>
        <translation>音乐文件“%1”：不是普通文件</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="1138"/>
        <source>music file &apos;%1&apos;: cannot be checked: no audio output, not even a silent one</source>
        <translation>音乐文件“%1”：无法检查：没有音频输出，连静音输出也没有</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="1124"/>
        <source>music file &apos;%1&apos;: is not a music file that can be played</source>
        <translation>音乐文件“%1”：不是可以播放的音乐文件</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="1179"/>
        <source>Preparing pictures %1/%2</source>
        <translation>正在准备图片 %1/%2</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="1180"/>
        <source>Writing %1/%2 files</source>
        <translation>正在写入文件 %1/%2</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="1181"/>
        <source>, %1 of %2</source>
        <translation>，%1 / %2</translation>
    </message>
    <message>
        <location filename="../src/package/PictureImport.cpp" line="1184"/>
        <source>, about %1 left</source>
        <translation>，约剩 %1</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="75"/>
        <source>cannot write &apos;%1&apos;: %2</source>
        <translation>无法写入“%1”：%2</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="78"/>
        <source>picture %1</source>
        <translation>第 %1 张图片</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="79"/>
        <source>music file %1</source>
        <translation>第 %1 个音乐文件</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="96"/>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="135"/>
        <source>%1: a linked package stores whole files, not a part of &apos;%2&apos;</source>
        <translation>%1：链接的包只保存整个文件，不能保存“%2”的一部分</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="138"/>
        <source>%1: a part of a file needs a type tag</source>
        <translation>%1：文件的一部分需要类型标记</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="141"/>
        <source>%1: cannot read &apos;%2&apos;</source>
        <translation>%1：无法读取“%2”</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="143"/>
        <source>%1: the bytes %2 to %3 lie beyond the end of &apos;%4&apos;</source>
        <translation>%1：字节 %2 到 %3 超出了“%4”的末尾</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="151"/>
        <source>%1: a linked package stores file paths, but no path is given</source>
        <translation>%1：链接的包保存文件路径，但没有给出路径</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="153"/>
        <source>%1: no file and no bytes given</source>
        <translation>%1：既没有给出文件，也没有给出字节</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="155"/>
        <source>%1: bytes without a file name need a type tag</source>
        <translation>%1：没有文件名的字节需要类型标记</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="161"/>
        <location filename="../src/package/Writer.cpp" line="166"/>
        <source>%1: cannot read &apos;%2&apos;: %3</source>
        <translation>%1：无法读取“%2”：%3</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="164"/>
        <source>%1: &apos;%2&apos; is not a regular file</source>
        <translation>%1：“%2”不是普通文件</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="172"/>
        <source>%1: the bytes are empty</source>
        <translation>%1：字节为空</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="173"/>
        <source>%1: &apos;%2&apos; is empty</source>
        <translation>%1：“%2”是空文件</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="175"/>
        <source>%1: &apos;%2&apos; is larger than 2,147,483,647 bytes</source>
        <translation>%1：“%2”大于 2,147,483,647 字节</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="183"/>
        <source>%1: a linked file&apos;s type is the end of its name, and &apos;%2&apos; does not end in %3</source>
        <translation>%1：链接文件的类型取自文件名的结尾，而“%2”不以 %3 结尾</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="188"/>
        <source>%1: a linked picture must end in .jpg, .bmp or .gif (the player takes its type from the last three letters of the name): &apos;%2&apos;</source>
        <translation>%1：链接图片的文件名必须以 .jpg、.bmp 或 .gif 结尾（播放程序按文件名最后三个字母判断类型）：“%2”</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="194"/>
        <source>%1: a music file cannot end in .%2: &apos;%3&apos;</source>
        <translation>%1：音乐文件不能以 .%2 结尾：“%3”</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="209"/>
        <source>%1: cannot tell the type of &apos;%2&apos; from its name (the package needs a three-letter type)</source>
        <translation>%1：无法从文件名判断“%2”的类型（包需要三个字母的类型）</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="215"/>
        <source>%1: the type tag must be three letters or digits, not &apos;%2&apos;</source>
        <translation>%1：类型标记必须是三个字母或数字，不能是“%2”</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="222"/>
        <source>%1: the bytes have the type %2; the player shows only JPG, BMP and GIF pictures</source>
        <translation>%1：这些字节的类型是 %2；播放程序只显示 JPG、BMP 和 GIF 图片</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="225"/>
        <source>%1: &apos;%2&apos; has the type %3; the player shows only JPG, BMP and GIF pictures</source>
        <translation>%1：“%2”的类型是 %3；播放程序只显示 JPG、BMP 和 GIF 图片</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="230"/>
        <source>%1: a music file cannot carry the type tag %2 (the player would never write it to disk)</source>
        <translation>%1：音乐文件不能带类型标记 %2（播放程序永远不会把它写到磁盘上）</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="247"/>
        <source>no picture: a show needs at least one picture</source>
        <translation>没有图片：放映至少需要一张图片</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="253"/>
        <source>too many files or caption lines for a package</source>
        <translation>文件或字幕行太多，一个包装不下</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="256"/>
        <source>the player stub must be exactly 245,248 bytes, not %1</source>
        <translation>播放程序头必须正好是 245,248 字节，而不是 %1</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="260"/>
        <source>background mode 3 (a background picture) needs a background picture</source>
        <translation>背景方式 3（背景图片）需要一张背景图片</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="264"/>
        <source>the shadow layers must be a whole number, not &apos;%1&apos;</source>
        <translation>阴影层数必须是整数，不能是“%1”</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="267"/>
        <source>the transition pace must be a number of percent, not &apos;%1&apos;</source>
        <translation>过渡速度必须是百分数，不能是“%1”</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="280"/>
        <source>%1: the frame style must be 0 to 7, not &apos;%2&apos;</source>
        <translation>%1：相框样式必须是 0 到 7，不能是“%2”</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="282"/>
        <source>%1: the text place must be a whole number, not &apos;%2&apos;</source>
        <translation>%1：文字位置必须是整数，不能是“%2”</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="290"/>
        <location filename="../src/package/Writer.cpp" line="352"/>
        <source>background picture</source>
        <translation>背景图片</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="296"/>
        <source>raw record %1: records count from 1</source>
        <translation>原始记录 %1：记录从 1 开始编号</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="298"/>
        <source>raw record %1: more than 128 bytes</source>
        <translation>原始记录 %1：超过 128 字节</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="300"/>
        <source>raw record %1: beyond any saver file</source>
        <translation>原始记录 %1：超出了任何屏幕保护文件的范围</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="310"/>
        <source>the saver file would be %1 bytes; the player reads at most 2,147,483,647. Pack it linked (--linked) to keep the files where they are, or shrink the photos (--max-pixels)</source>
        <translation>屏幕保护文件将有 %1 字节；播放程序最多读取 2,147,483,647 字节。请用链接方式打包（--linked）让文件留在原处，或缩小照片（--max-pixels）</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="328"/>
        <source>payload size</source>
        <translation>数据大小</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="329"/>
        <source>entry count</source>
        <translation>条目数</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="330"/>
        <source>font name</source>
        <translation>字体名称</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="331"/>
        <source>font size</source>
        <translation>字号</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="332"/>
        <source>text colour</source>
        <translation>文字颜色</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="333"/>
        <source>bold flag</source>
        <translation>粗体标记</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="334"/>
        <source>shadow colour</source>
        <translation>阴影颜色</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="335"/>
        <source>picture count</source>
        <translation>图片数</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="336"/>
        <source>music count</source>
        <translation>音乐数</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="337"/>
        <source>picture order</source>
        <translation>图片顺序</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="338"/>
        <source>interval</source>
        <translation>间隔</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="339"/>
        <source>export flag</source>
        <translation>导出标记</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="340"/>
        <source>transition pace</source>
        <translation>过渡速度</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="341"/>
        <source>caption line count</source>
        <translation>字幕行数</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="342"/>
        <source>caption frequency</source>
        <translation>字幕频率</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="343"/>
        <source>shadow layers</source>
        <translation>阴影层数</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="344"/>
        <source>background mode</source>
        <translation>背景方式</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="345"/>
        <source>gradient top colour</source>
        <translation>渐变顶部颜色</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="346"/>
        <source>background colour</source>
        <translation>背景颜色</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="353"/>
        <source>picture fit</source>
        <translation>图片适应方式</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="361"/>
        <source>offset</source>
        <translation>偏移</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="368"/>
        <source>picture %1 text</source>
        <translation>第 %1 张图片的文字</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="369"/>
        <source>picture %1 text place</source>
        <translation>第 %1 张图片的文字位置</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="370"/>
        <source>picture %1 frame</source>
        <translation>第 %1 张图片的相框</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="373"/>
        <source>caption line %1</source>
        <translation>第 %1 行字幕</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="398"/>
        <location filename="../src/package/Writer.cpp" line="402"/>
        <location filename="../src/package/Writer.cpp" line="415"/>
        <source>cannot read &apos;%1&apos;: %2</source>
        <translation>无法读取“%1”：%2</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="424"/>
        <source>&apos;%1&apos; changed while the saver was written</source>
        <translation>写入屏幕保护文件时“%1”被改动了</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="462"/>
        <source>the text &apos;%1&apos; has a character that code page 936 cannot hold</source>
        <translation>文字“%1”含有代码页 936 无法表示的字符</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="465"/>
        <source>the text &apos;%1&apos; needs %2 bytes in code page 936; a record holds at most 126</source>
        <translation>文字“%1”在代码页 936 中需要 %2 字节；一条记录最多容纳 126 字节</translation>
    </message>
    <message>
        <location filename="../src/package/Writer.cpp" line="485"/>
        <source>no output file given</source>
        <translation>没有给出输出文件</translation>
    </message>
</context>
<context>
    <name>starsail</name>
    <message>
        <source>%1 is the saver itself: give the video another name</source>
        <translation>%1 就是这个屏保本身：请给视频另起一个名字</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="123"/>
        <source>--screen takes WxH, for example 1024x768</source>
        <translation>--screen 的值是 宽x高，例如 1024x768</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="129"/>
        <source>--frame-every takes a positive whole number of milliseconds</source>
        <translation>--frame-every 的值是一个正整数（毫秒）</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="137"/>
        <source>--seconds takes a positive number</source>
        <translation>--seconds 的值是一个正数</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="141"/>
        <source>--video takes the name of the MP4 file to write</source>
        <translation>--video 需要给出要写入的 MP4 文件名</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="149"/>
        <source>--fps takes a whole number of frames a second from 24 to 60</source>
        <translation>--fps 需要每秒 24 到 60 之间的整数帧数</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="159"/>
        <source>XSCREENSAVER_WINDOW=%1 is no window id</source>
        <translation>XSCREENSAVER_WINDOW=%1 不是窗口号</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="167"/>
        <source>--window-id takes an X11 window id, decimal or 0x-hex</source>
        <translation>--window-id 的值是 X11 窗口号，十进制或 0x 开头的十六进制</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="182"/>
        <source>Usage: starsail [OPTIONS] SAVER [SWITCH [ARG]]
       starsail --root [SAVER]     starsail --window-id ID [SAVER]     starsail --current [SWITCH]
Plays a Star Sail saver file and serves its other modes.

SWITCH is what Windows passes to a screen saver: /s plays, /c opens the settings dialog,
/p ID plays the preview inside the X11 window ID, /a ID changes the password (nothing on
Linux), /u uninstalls; any other switch plays. ID is decimal or hexadecimal (0x400001).
A saver named *.scr without a switch opens the settings dialog; a saver named *.exe first
offers to install itself. SAVER may be a file:// URI.

Hack mode, for screen-saver daemons (xscreensaver, xsecurelock): --root plays the whole show in
the window named by $XSCREENSAVER_WINDOW (decimal or 0x-hex), else in the root window;
--window-id ID plays it in the X11 window ID. The host keeps input and the pointer; TERM ends
the show. Without SAVER, and with --current, the current saver is used: the one the last
install made current.

Options (anywhere on the line; -- ends them):
  --info            print what the saver holds (settings, lists, readers&apos; state) as JSON
  --export DIR      write every picture and music file of the saver into DIR
  --screen WxH      screen size when there is no display (default 1024x768)
  --virtual-time    run the show on a manual clock: as fast as it draws, repeatable
  --record DIR      write the screen as DIR/frame-NNNNNNNN.png (show time in ms)
  --frame-every MS  interval of recorded frames in show time (default 100)
  --seconds N       end the show after exactly N seconds of show time
  --video FILE      render the show with its music into FILE, an MP4 (H.264 and AAC) that
                    phones, browsers and TVs play: one pass over the pictures, or N seconds
                    with --seconds; --screen sets its size (default 1920x1080, even sizes)
  --fps N           frames a second of the video, 24 to 60 (default 30)
  --progress        with --video: print &quot;progress SECONDS FRACTION&quot; lines on standard output (the
                    show time rendered, and how much of the video that is, 0 to 1)
  -h, --help        this text
  --version         the program&apos;s version

Exit status: 0 done, 1 the show or a mode ended with an error, 2 a usage error or a file
that is not a complete saver. TERM or INT end every mode at once, open boxes included,
with the normal clean-up; the exit status is then 128 + the signal&apos;s number (143, 130).
</source>
        <translation>用法: starsail [选项] 屏保文件 [开关 [参数]]
      starsail --root [屏保文件]     starsail --window-id 窗口号 [屏保文件]     starsail --current [开关]
播放星帆屏保文件，并提供它的其他模式。

开关就是 Windows 传给屏幕保护程序的参数：/s 播放，/c 打开设置对话框，/p 窗口号 在 X11
窗口中播放预览，/a 窗口号 修改密码（在 Linux 上无事可做），/u 卸载；其他开关都是播放。
窗口号可以是十进制或十六进制（0x400001）。没有开关时，名为 *.scr 的屏保打开设置对话框；
名为 *.exe 的屏保先提供安装。屏保文件也可以写成 file:// 网址。

屏保程序模式（供 xscreensaver、xsecurelock 等屏幕保护守护程序使用）：--root 在
$XSCREENSAVER_WINDOW 指定的窗口（十进制或 0x 十六进制）中播放整个屏保，没有时在根窗口中播放；
--window-id 窗口号 在该 X11 窗口中播放。键盘鼠标和指针由宿主程序处理；TERM 结束播放。
没有给出屏保文件时，以及使用 --current 时，播放当前屏保：即最近一次安装设为当前的屏保。

选项（可以写在命令行的任何位置；-- 之后不再有选项）：
  --info            以 JSON 格式列出屏保的内容（设置、列表、读取状态）
  --export 目录     把屏保中的所有图片和音乐写到该目录
  --screen 宽x高    没有显示器时的屏幕大小（默认 1024x768）
  --virtual-time    用虚拟时钟播放：绘制多快就播放多快，每次结果相同
  --record 目录     把屏幕画面写成 目录/frame-NNNNNNNN.png（以毫秒计的播放时间）
  --frame-every 毫秒  录制画面的间隔（播放时间，默认 100）
  --seconds 秒数    播放正好这么多秒（播放时间）后结束
  --video 文件      把屏保连同音乐渲染成 MP4 视频文件（H.264 和 AAC），手机、浏览器和电视都能
                    播放：播放一轮所有图片，或用 --seconds 指定秒数；--screen 设定画面大小
                    （默认 1920x1080，宽高须为偶数）
  --fps 帧数        视频每秒的帧数，24 到 60（默认 30）
  --progress        与 --video 一起使用：在标准输出上打印“progress 秒数 比例”行（已渲染的
                    播放时间，以及已完成的比例，0 到 1）
  -h, --help        显示本说明
  --version         显示程序版本

退出状态：0 完成，1 播放或某个模式因错误结束，2 用法错误，或文件不是完整的屏保。
TERM 或 INT 信号会立即结束任何模式（包括打开着的对话框），并照常清理；此时退出状态为
128 加信号编号（143、130）。
</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="252"/>
        <source>unknown option %1</source>
        <translation>未知选项 %1</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="257"/>
        <source>%1 needs a value</source>
        <translation>%1 需要一个值</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="262"/>
        <source>%1 takes no value</source>
        <translation>%1 不带值</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="278"/>
        <source>--video plays no window: it cannot go with --root or --window-id</source>
        <translation>--video 不在窗口中播放，不能与 --root 或 --window-id 一起使用</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="281"/>
        <source>--video needs an even width and height for --screen</source>
        <translation>--video 要求 --screen 的宽和高都是偶数</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="282"/>
        <source>--video and --record cannot go together</source>
        <translation>--video 和 --record 不能一起使用</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="287"/>
        <source>--progress goes with --video</source>
        <translation>--progress 只能与 --video 一起使用</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="290"/>
        <source>no saver file given</source>
        <translation>没有给出屏保文件</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="300"/>
        <source>%1 is not a saver file: it holds no show package.</source>
        <translation>%1 不是屏保文件：其中没有屏保的内容。</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="302"/>
        <source>%1 is incomplete: it is cut off at byte %2 of %3.</source>
        <translation>%1 不完整：文件在第 %2 个字节处被截断（应有 %3 个字节）。</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="336"/>
        <source>no current saver: install one first (%1)</source>
        <translation>没有当前屏保：请先安装一个（%1）</translation>
    </message>
    <message>
        <location filename="../src/startup/CommandLine.cpp" line="349"/>
        <source>%1: no such saver file</source>
        <translation>%1：没有这个屏保文件</translation>
    </message>
    <message>
        <location filename="../src/package/Pictures.cpp" line="1201"/>
        <source>%1: the show package could not be read (错误 %2: %3)</source>
        <translation>%1：无法读取放映包（错误 %2：%3）</translation>
    </message>
    <message>
        <location filename="../src/package/Pictures.cpp" line="1210"/>
        <source>%1 holds no picture bytes: its entries are files on disk</source>
        <translation>%1 不含图片数据：它的条目是磁盘上的文件</translation>
    </message>
    <message>
        <location filename="../src/package/Pictures.cpp" line="1217"/>
        <source>note: this saver hides its export button; exporting anyway</source>
        <translation>注意：这个屏幕保护程序隐藏了导出按钮；仍然导出</translation>
    </message>
    <message>
        <location filename="../src/package/Pictures.cpp" line="1231"/>
        <source>%1: not a directory</source>
        <translation>%1：不是文件夹</translation>
    </message>
    <message>
        <location filename="../src/package/Pictures.cpp" line="1226"/>
        <source>%1: the folder cannot be made: %2</source>
        <translation>%1：无法创建文件夹：%2</translation>
    </message>
    <message>
        <location filename="../src/install/CurrentSaver.cpp" line="91"/>
        <source>the current saver was not recorded: %1</source>
        <translation>未能记录当前的屏幕保护程序：%1</translation>
    </message>
    <message>
        <location filename="../src/install/CurrentSaver.cpp" line="140"/>
        <source>the xscreensaver entry was not removed: %1</source>
        <translation>未能删除 xscreensaver 中的条目：%1</translation>
    </message>
    <message>
        <location filename="../src/install/Install.cpp" line="80"/>
        <source>the uninstall entry was not written: %1</source>
        <translation>未能写入卸载项：%1</translation>
    </message>
    <message>
        <location filename="../src/install/Install.cpp" line="193"/>
        <source>the uninstall entry was not removed: %1</source>
        <translation>未能删除卸载项：%1</translation>
    </message>
    <message>
        <location filename="../src/video/Mp4Writer.cpp" line="14"/>
        <source>the MP4 writer is missing</source>
        <translation>缺少 MP4 写入程序</translation>
    </message>
    <message>
        <location filename="../src/video/Mp4Writer.cpp" line="15"/>
        <source>the H.264 encoder (libx264) is missing</source>
        <translation>缺少 H.264 编码器（libx264）</translation>
    </message>
    <message>
        <location filename="../src/video/Mp4Writer.cpp" line="16"/>
        <source>the AAC encoder is missing</source>
        <translation>缺少 AAC 编码器</translation>
    </message>
    <message>
        <location filename="../src/video/Mp4Writer.cpp" line="18"/>
        <source>the encoder cannot start: %1</source>
        <translation>编码器无法启动：%1</translation>
    </message>
    <message>
        <location filename="../src/video/Mp4Writer.cpp" line="20"/>
        <source>cannot write %1: the disk is full</source>
        <translation>无法写入 %1：磁盘已满</translation>
    </message>
    <message>
        <location filename="../src/video/Mp4Writer.cpp" line="22"/>
        <location filename="../src/video/VideoExport.cpp" line="113"/>
        <location filename="../src/video/VideoExport.cpp" line="209"/>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <location filename="../src/video/Mp4Writer.cpp" line="23"/>
        <source>encoding failed: %1</source>
        <translation>编码失败：%1</translation>
    </message>
    <message>
        <location filename="../src/video/Mp4Writer.cpp" line="24"/>
        <source>out of memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <location filename="../src/video/Mp4Writer.cpp" line="25"/>
        <source>stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <location filename="../src/video/Mp4Writer.cpp" line="35"/>
        <source>the video encoder is of another version</source>
        <translation>视频编码器的版本不符</translation>
    </message>
    <message>
        <location filename="../src/video/VideoExport.cpp" line="81"/>
        <source>%1 s of show time rendered</source>
        <translation>已渲染 %1 秒播放时间</translation>
    </message>
    <message>
        <location filename="../src/video/VideoExport.cpp" line="83"/>
        <source>, %1x real time</source>
        <translation>，%1 倍实时速度</translation>
    </message>
    <message>
        <location filename="../src/video/VideoExport.cpp" line="85"/>
        <source>, about %1 s left</source>
        <translation>，还需约 %1 秒</translation>
    </message>
    <message>
        <location filename="../src/video/VideoExport.cpp" line="151"/>
        <source>the screen does not have the video&apos;s size</source>
        <translation>屏幕大小与视频大小不同</translation>
    </message>
    <message>
        <location filename="../src/video/VideoExport.cpp" line="173"/>
        <source>MIDI music is not rendered into videos; the video is silent there</source>
        <translation>MIDI 音乐不会渲染进视频，视频在这段时间里没有声音</translation>
    </message>
    <message>
        <location filename="../src/video/VideoExport.cpp" line="182"/>
        <source>the show ended with an error</source>
        <translation>播放因错误而结束</translation>
    </message>
    <message>
        <location filename="../src/video/VideoExport.cpp" line="183"/>
        <source>the show drew no frame</source>
        <translation>播放没有画出任何画面</translation>
    </message>
</context>
<context>
    <name>starsail-idle</name>
    <message>
        <location filename="../tools/idle/IdleSession.cpp" line="109"/>
        <source>idle, but an application inhibits the screen saver</source>
        <translation>会话已空闲，但有程序禁止屏幕保护</translation>
    </message>
    <message>
        <location filename="../tools/idle/IdleSession.cpp" line="121"/>
        <source>no current saver (%1): install a saver or name one</source>
        <translation>没有当前屏幕保护（%1）：请安装一个屏幕保护或指定一个</translation>
    </message>
    <message>
        <location filename="../tools/idle/IdleSession.cpp" line="143"/>
        <source>cannot start %1: %2</source>
        <translation>无法启动 %1：%2</translation>
    </message>
    <message>
        <location filename="../tools/idle/IdleSession.cpp" line="150"/>
        <source>the show of %1 started</source>
        <translation>%1 开始播放</translation>
    </message>
    <message>
        <location filename="../tools/idle/IdleSession.cpp" line="178"/>
        <source>the show of %1 did not play (status %2)</source>
        <translation>%1 没有播放（状态 %2）</translation>
    </message>
    <message>
        <location filename="../tools/idle/IdleSession.cpp" line="181"/>
        <source>the show of %1 ended by signal %2</source>
        <translation>%1 的播放被信号 %2 结束</translation>
    </message>
    <message>
        <location filename="../tools/idle/IdleSession.cpp" line="183"/>
        <source>the show ended</source>
        <translation>播放结束</translation>
    </message>
    <message>
        <location filename="../tools/idle/main.cpp" line="27"/>
        <source>Usage: starsail-idle [--timeout TIME] [SAVER]
Starts `starsail SAVER /s` once the session has been idle for TIME, then waits for the show to
end and for the next idle period. Without SAVER it plays the current saver.
TIME is Ns, Nm or a number of minutes; the default is the line timeout=... of
$XDG_CONFIG_HOME/starsail/idle.conf, else 10m.
Idleness comes from the Wayland compositor (ext-idle-notify-v1, org_kde_kwin_idle), GNOME&apos;s
IdleMonitor or the X server.</source>
        <translation>用法：starsail-idle [--timeout 时间] [屏幕保护]
会话空闲达到“时间”后运行 `starsail 屏幕保护 /s`，等播放结束后再等下一次空闲。
不指定屏幕保护时播放当前屏幕保护。
时间写成 Ns、Nm 或分钟数；默认取 $XDG_CONFIG_HOME/starsail/idle.conf 中的
timeout=... 一行，没有则为 10m。
空闲信息来自 Wayland 合成器（ext-idle-notify-v1、org_kde_kwin_idle）、GNOME 的
IdleMonitor 或 X 服务器。</translation>
    </message>
    <message>
        <location filename="../tools/idle/main.cpp" line="96"/>
        <source>not a time: %1 (Ns, Nm or minutes, 1s to 24h)</source>
        <translation>不是时间：%1（N 秒写成 Ns，N 分钟写成 Nm 或只写数字，1 秒到 24 小时）</translation>
    </message>
    <message>
        <location filename="../tools/idle/main.cpp" line="106"/>
        <source>%1: not a time: %2; 10m it is</source>
        <translation>%1：不是时间：%2；使用 10 分钟</translation>
    </message>
    <message>
        <location filename="../tools/idle/main.cpp" line="111"/>
        <source>no such saver: %1</source>
        <translation>没有这个屏幕保护：%1</translation>
    </message>
    <message>
        <location filename="../tools/idle/main.cpp" line="121"/>
        <source>the player starsail is neither beside this program nor on PATH</source>
        <translation>在本程序旁边和 PATH 中都找不到播放程序 starsail</translation>
    </message>
    <message>
        <location filename="../tools/idle/main.cpp" line="125"/>
        <source>already running in this session</source>
        <translation>已经在这个会话中运行</translation>
    </message>
    <message>
        <location filename="../tools/idle/main.cpp" line="157"/>
        <source>no idle service in this session (%1; %2; %3)</source>
        <translation>这个会话没有空闲服务（%1；%2；%3）</translation>
    </message>
    <message>
        <location filename="../tools/idle/main.cpp" line="161"/>
        <source>watching %1, timeout %2 s%3</source>
        <translation>通过 %1 监视空闲，超时 %2 秒%3</translation>
    </message>
</context>
<context>
    <name>starsail-maker</name>
    <message>
        <location filename="../tools/maker/MakerCommandLine.cpp" line="20"/>
        <source>unknown option %1</source>
        <translation>未知选项 %1</translation>
    </message>
    <message>
        <location filename="../tools/maker/MakerCommandLine.cpp" line="25"/>
        <source>only one saver, project or folder can be opened</source>
        <translation>只能打开一个屏保文件、项目或文件夹</translation>
    </message>
    <message>
        <location filename="../tools/maker/MakerCommandLine.cpp" line="33"/>
        <source>Usage: starsail-maker [--help] [--version] [--] [SAVER | PROJECT.starsail.json | FOLDER]
Opens the window that makes a screen saver from photos and music.
SAVER opens a saver file (.scr or .exe, also one made on Windows) to edit;
PROJECT.starsail.json reopens saved work; FOLDER adds its pictures.
  --help     show this help and exit
  --version  show the version and exit
The window needs a display (X11 or Wayland).
</source>
        <translation>用法：starsail-maker [--help] [--version] [--] [屏保文件 | 项目.starsail.json | 文件夹]
打开星帆图片屏幕保护制作窗口，用照片和音乐制作屏幕保护。
屏保文件：打开一个屏保文件（.scr 或 .exe，也可以是在 Windows 上制作的）进行编辑；
项目.starsail.json：重新打开保存的工作；文件夹：加入其中的图片。
  --help     显示本帮助并退出
  --version  显示版本并退出
这个窗口需要图形显示（X11 或 Wayland）。
</translation>
    </message>
    <message>
        <location filename="../tools/maker/main.cpp" line="44"/>
        <source>no display: the window needs X11 or Wayland (DISPLAY is not set)</source>
        <translation>没有图形显示：这个窗口需要 X11 或 Wayland（没有设置 DISPLAY）</translation>
    </message>
</context>
<context>
    <name>starsail-pack</name>
    <message>
        <location filename="../tools/pack/main.cpp" line="524"/>
        <source>skipped %1: %2</source>
        <translation>已跳过 %1：%2</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="30"/>
        <source>Usage: starsail-pack -o OUT.scr [OPTIONS] PICTURE|FOLDER|- ...
Writes a Star Sail saver: the launcher, the show&apos;s settings and the pictures and music.
Run the result with /s to play it, /c for its settings; name it *.exe to offer installation.
Pictures are shown in the order given; a folder gives every picture below it, sorted by name
(hidden files, camera raw files and files that are not pictures are skipped, and so are pictures
that cannot be read, each named with its reason), and - reads one file or folder a line from
standard input.
A picture&apos;s type is told from its content, not its name. JPEG, BMP and GIF go in as they are,
but JPEGs with an EXIF orientation are turned upright (without loss where the picture allows);
%1 are converted to JPEG (quality 92, colour at full resolution).

Package:
  -o, --output FILE          the saver file to write (replaced atomically, made executable)
  --linked                   store full paths instead of the files&apos; bytes; pictures that must be
                             turned or converted go into OUT.pictures/ beside the saver
  --music FILE               a music file (repeatable; played in a random order): MP3, AAC/M4A,
                             WMA, Ogg, Opus, FLAC, WAV, MIDI and more; refused unless it plays
  --sort name|date           folder order by name (default), or every picture by the date taken
                             (EXIF, else the file&apos;s time)
  --max-pixels N             shrink pictures of more than N pixels to N pixels (default and most:
                             268,435,456, the largest picture the player shows)
  --jobs N                   pictures converted at once (default: one per core, at most 8); one
                             picture&apos;s conversion holds at most 1 GB, all of them together at most
                             2 GB besides the files being read, and a picture that would need more
                             is refused
  --stub FILE                a 245,248-byte player stub to use instead of the Linux launcher
  --no-export                hide the export button of the settings dialog
  -v, --verbose              list every picture that was turned, converted or shrunk, and every
                             file of a folder that was skipped

Pictures (N is the picture&apos;s number, from 1, after folders are expanded and sorted):
  --text N=TEXT              text drawn on picture N
  --place N=P                where that text goes: 0 top, 1 top left, 2 top right, 3 bottom,
                             4 bottom left, 5 bottom right, 6 middle (default 0)
  --frame N=F                frame style 0 (none) to 7
  --order list|random        picture order (default list)
  --interval S               seconds each picture stays, 1 to 99 (default 5)
  --fit down|up              shrink large pictures only, or fit every picture (default down)
  --styles LIST|all          transition styles 0 to 31, e.g. 0,5,27 or 0-9,27 (default all)
  --speed PERCENT            transition and caption pace, 1 to 300, larger is slower (default 100)

Background:
  --background FILE          a background picture (implies --background-mode picture)
  --background-mode solid|gradient|picture
  --background-color COLOUR  the solid colour, or the bottom of the gradient (default black);
                             transparent parts of pictures are flattened onto it
  --gradient-top COLOUR      the top of the gradient (default black)

Captions:
  --caption LINE             a caption line (repeatable)
  --caption-every N          show a caption every N pictures (default 3)
  --effects LIST|all|none    caption effects 0 to 6 (default all)
  --font FACE                caption font (default 宋体)
  --font-size PT             caption font size in points, 1 to 200 (default 24)
  --bold                     bold caption font
  --text-color COLOUR        caption colour (default white)
  --shadow-color COLOUR      caption shadow colour (default black)
  --no-shadow                captions without shadow

COLOUR is #RRGGBB, or a decimal (or 0x) value laid out as 0x00BBGGRR.
Progress is shown on a terminal. Every refusal names the file and the reason and exits with 2;
nothing is left half-written.
  -h, --help                 this text
</source>
        <translation>用法: starsail-pack -o 输出.scr [选项] 图片|文件夹|- ...
写出一个星帆屏保：启动程序、屏保的设置以及图片和音乐。
用 /s 运行结果即播放，/c 打开它的设置；命名为 *.exe 则提供安装。
图片按给出的顺序显示；文件夹给出其中的所有图片，按名称排序（隐藏文件、相机原始文件和不是图片的文件会跳过，
无法读取的图片也会跳过，并逐一写明原因），- 从标准输入每行读取一个文件或文件夹。
图片的类型由内容而不是名称判断。JPEG、BMP 和 GIF 按原样放入，
但带有 EXIF 方向的 JPEG 会被转正（在图片允许时无损）；
%1 会转换成 JPEG（质量 92，色彩保持完整分辨率）。

屏保：
  -o, --output 文件          要写出的屏保文件（原子地替换，并设为可执行）
  --linked                   只保存文件的完整路径，而不是文件内容；需要转正或转换的图片
                             放在屏保旁边的 输出.pictures/ 文件夹中
  --music 文件               一个音乐文件（可重复；随机顺序播放）：MP3、AAC/M4A、WMA、Ogg、
                             Opus、FLAC、WAV、MIDI 等；不能播放的会被拒绝
  --sort name|date           文件夹内按名称排序（默认），或所有图片按拍摄日期排序
                             （EXIF，否则用文件时间）
  --max-pixels N             把超过 N 个像素的图片缩小到 N 个像素（默认值也是上限：
                             268,435,456，播放程序能显示的最大图片）
  --jobs N                   同时转换的图片数（默认：每个处理器核心一张，最多 8 张）；一张图片的
                             转换最多占用 1 GB，全部同时转换最多占用 2 GB（正在读取的文件除外），
                             需要更多内存的图片会被拒绝
  --stub 文件                使用一个 245,248 字节的播放程序代替 Linux 启动程序
  --no-export                隐藏设置对话框中的导出按钮
  -v, --verbose              列出每张被转正、转换或缩小的图片，以及文件夹里
                             每个被跳过的文件

图片（N 是图片的编号，从 1 开始，在展开并排序文件夹之后计数）：
  --text N=文字              显示在第 N 张图片上的文字
  --place N=P                文字的位置：0 上，1 左上，2 右上，3 下，
                             4 左下，5 右下，6 中间（默认 0）
  --frame N=F                边框样式 0（无）到 7
  --order list|random        图片顺序（默认 list，按顺序）
  --interval S               每张图片停留的秒数，1 到 99（默认 5）
  --fit down|up              只缩小大图片，或让每张图片都适应屏幕（默认 down）
  --styles 列表|all          切换花式 0 到 31，例如 0,5,27 或 0-9,27（默认 all，全部）
  --speed 百分比             切换和字幕的速度，1 到 300，越大越慢（默认 100）

背景：
  --background 文件          背景图片（即 --background-mode picture）
  --background-mode solid|gradient|picture
  --background-color 颜色    纯色背景的颜色，或渐变的底色（默认黑色）；
                             图片的透明部分铺在这个颜色上
  --gradient-top 颜色        渐变的顶色（默认黑色）

字幕：
  --caption 文字             一行字幕（可重复）
  --caption-every N          每 N 张图片显示一次字幕（默认 3）
  --effects 列表|all|none    字幕效果 0 到 6（默认 all，全部）
  --font 字体                字幕字体（默认 宋体）
  --font-size 磅值           字幕字号，1 到 200 磅（默认 24）
  --bold                     粗体字幕
  --text-color 颜色          字幕颜色（默认白色）
  --shadow-color 颜色        字幕阴影颜色（默认黑色）
  --no-shadow                字幕不带阴影

颜色写作 #RRGGBB，或按 0x00BBGGRR 排列的十进制（或 0x 十六进制）数值。
在终端上显示进度。每次拒绝都会说明文件和原因，并以状态 2 退出；
不会留下写了一半的文件。
  -h, --help                 显示本说明
</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="122"/>
        <source>%1 takes a whole number from %2 to %3, not &apos;%4&apos;</source>
        <translation>%1 的值是 %2 到 %3 之间的整数，而不是 &apos;%4&apos;</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="154"/>
        <source>%1 takes #RRGGBB or a value from 0 to 16777215 (0x00BBGGRR), not &apos;%2&apos;</source>
        <translation>%1 的值是 #RRGGBB 或 0 到 16777215 之间的数值（0x00BBGGRR），而不是 &apos;%2&apos;</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="170"/>
        <source>%1 takes codes from 0 to %2 such as 0,5,7-9, &apos;all&apos; or &apos;none&apos;, not &apos;%3&apos;</source>
        <translation>%1 的值是 0 到 %2 之间的编号，例如 0,5,7-9、&apos;all&apos; 或 &apos;none&apos;，而不是 &apos;%3&apos;</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="194"/>
        <source>%1 takes N=VALUE with N the picture&apos;s number from 1, not &apos;%2&apos;</source>
        <translation>%1 的值是 N=值，N 是从 1 开始的图片编号，而不是 &apos;%2&apos;</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="242"/>
        <source>%1 needs a value</source>
        <translation>%1 需要一个值</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="247"/>
        <source>%1 takes no value</source>
        <translation>%1 不带值</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="261"/>
        <source>only one output file (-o) can be given</source>
        <translation>只能给出一个输出文件（-o）</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="263"/>
        <source>-o needs a file name</source>
        <translation>-o 需要一个文件名</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="273"/>
        <source>--sort takes name or date, not &apos;%1&apos;</source>
        <translation>--sort 的值是 name 或 date，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="308"/>
        <source>--order takes list or random, not &apos;%1&apos;</source>
        <translation>--order 的值是 list 或 random，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="317"/>
        <source>--fit takes down or up, not &apos;%1&apos;</source>
        <translation>--fit 的值是 down 或 up，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="322"/>
        <source>--styles: a show needs at least one transition style</source>
        <translation>--styles：屏保至少需要一种切换花式</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="339"/>
        <source>--background-mode takes solid, gradient or picture, not &apos;%1&apos;</source>
        <translation>--background-mode 的值是 solid、gradient 或 picture，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="362"/>
        <source>--font needs a font name</source>
        <translation>--font 需要一个字体名称</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="401"/>
        <source>unknown option %1 (see --help)</source>
        <translation>未知选项 %1（参见 --help）</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="409"/>
        <source>no output file: give -o OUT.scr</source>
        <translation>没有输出文件：请用 -o 输出.scr 给出</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="410"/>
        <source>no picture given</source>
        <translation>没有给出图片</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="412"/>
        <source>- (the list on standard input) can be given only once</source>
        <translation>-（标准输入上的列表）只能给出一次</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="416"/>
        <source>--background-mode picture needs --background FILE</source>
        <translation>--background-mode picture 需要 --background 文件</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="418"/>
        <source>--background FILE is shown only with --background-mode picture</source>
        <translation>--background 文件 只在 --background-mode picture 时显示</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="439"/>
        <source>--stub: cannot read &apos;%1&apos;</source>
        <translation>--stub：无法读取 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is one of the saver&apos;s own files (&apos;%2&apos;); writing the saver would replace it</source>
        <translation>“%1”是这个屏保自己的文件（“%2”）：写入屏保会把它替换掉</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="443"/>
        <source>--stub: &apos;%1&apos; is %2 bytes; a player stub is exactly 245,248 bytes</source>
        <translation>--stub：&apos;%1&apos; 有 %2 个字节；播放程序必须正好是 245,248 个字节</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="455"/>
        <source>%1 %2: there is only 1 picture</source>
        <translation>%1 %2：只有 1 张图片</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="457"/>
        <source>%1 %2: there are only %3 pictures</source>
        <translation>%1 %2：只有 %3 张图片</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="508"/>
        <source>%1: 1 picture</source>
        <translation>%1：1 张图片</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="509"/>
        <source>%1: %2 pictures</source>
        <translation>%1：%2 张图片</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="511"/>
        <source> (%1 changed to play upright or as JPEG)</source>
        <translation>（%1 张已转正或转换为 JPEG）</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="512"/>
        <source>, 1 music file</source>
        <translation>，1 个音乐文件</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="513"/>
        <source>, %1 music files</source>
        <translation>，%1 个音乐文件</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="514"/>
        <source>, linked</source>
        <translation>，链接方式</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="516"/>
        <source>; 1 file that is not a picture skipped</source>
        <translation>；跳过了 1 个不是图片的文件</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="517"/>
        <source>; %1 files that are not pictures skipped</source>
        <translation>；跳过了 %1 个不是图片的文件</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="560"/>
        <source>skipped %1</source>
        <translation>已跳过 %1</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="576"/>
        <source>Try &apos;starsail-pack --help&apos;.</source>
        <translation>请参阅 &apos;starsail-pack --help&apos;。</translation>
    </message>
    <message>
        <location filename="../tools/pack/main.cpp" line="580"/>
        <source>stopped; nothing was written</source>
        <translation>已停止；没有写入任何文件</translation>
    </message>
</context>
</TS>
