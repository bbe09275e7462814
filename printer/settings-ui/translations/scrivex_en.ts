<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ScrivexSettings</name>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>平均向下采样</source>
        <translation>Average downsampling</translation>
    </message>
    <message>
        <source>向下采样</source>
        <translation>Subsampling</translation>
    </message>
    <message>
        <source>双三次向下采样</source>
        <translation>Bicubic downsampling</translation>
    </message>
    <message>
        <source>纸张尺寸:</source>
        <translation>Paper size:</translation>
    </message>
    <message>
        <source>自定义尺寸:</source>
        <translation>Custom size:</translation>
    </message>
    <message>
        <source>自动打开生成的PDF文件</source>
        <translation>Open the created PDF file</translation>
    </message>
    <message>
        <source>竖向</source>
        <translation>Portrait</translation>
    </message>
    <message>
        <source>横向</source>
        <translation>Landscape</translation>
    </message>
    <message>
        <source>纸张</source>
        <translation>Paper</translation>
    </message>
    <message>
        <source>宽度:</source>
        <translation>Width:</translation>
    </message>
    <message>
        <source>长度:</source>
        <translation>Length:</translation>
    </message>
    <message>
        <source>边距:</source>
        <translation>Margin:</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Orientation</translation>
    </message>
    <message>
        <source>分辨率:</source>
        <translation>Resolution:</translation>
    </message>
    <message>
        <source>缩放:</source>
        <translation>Scale:</translation>
    </message>
    <message>
        <source>向下采样到:</source>
        <translation>Downsample to:</translation>
    </message>
    <message>
        <source>对于以上图像:</source>
        <translation>For images above:</translation>
    </message>
    <message>
        <source>像素/英寸</source>
        <translation>pixels/inch</translation>
    </message>
    <message>
        <source>压缩算法:</source>
        <translation>Compression:</translation>
    </message>
    <message>
        <source>向下采样方法:</source>
        <translation>Downsampling method:</translation>
    </message>
    <message>
        <source>图像质量:</source>
        <translation>Image quality:</translation>
    </message>
    <message>
        <source>彩色图像</source>
        <translation>Colour images</translation>
    </message>
    <message>
        <source>灰度图像</source>
        <translation>Greyscale images</translation>
    </message>
    <message>
        <source>单色图像</source>
        <translation>Monochrome images</translation>
    </message>
    <message>
        <source>使用超压缩</source>
        <translation>Use super compression</translation>
    </message>
    <message>
        <source>已安装的字体</source>
        <translation>Installed fonts</translation>
    </message>
    <message>
        <source>嵌入字体</source>
        <translation>Embedded fonts</translation>
    </message>
    <message>
        <source>非嵌入字体</source>
        <translation>Never-embedded fonts</translation>
    </message>
    <message>
        <source>嵌入所有字体</source>
        <translation>Embed all fonts</translation>
    </message>
    <message>
        <source>优化嵌入字体子集，当使用的字体资源未超过 </source>
        <translation>Subset embedded fonts when the share of characters used is below </translation>
    </message>
    <message>
        <source>保持设备颜色为 RGB</source>
        <translation>Keep device colours as RGB</translation>
    </message>
    <message>
        <source>保持系统颜色为 sRGB</source>
        <translation>Keep system colours as sRGB</translation>
    </message>
    <message>
        <source>转换到 sRGB 颜色空间</source>
        <translation>Convert to the sRGB colour space</translation>
    </message>
    <message>
        <source>转换到 CMYK 颜色空间</source>
        <translation>Convert to the CMYK colour space</translation>
    </message>
    <message>
        <source>Perceptual - Perceive as natural to the human eye</source>
        <translation>Perceptual - Perceive as natural to the human eye</translation>
    </message>
    <message>
        <source>Saturation - Produce vivid colors with accuracy</source>
        <translation>Saturation - Produce vivid colors with accuracy</translation>
    </message>
    <message>
        <source>Absolute Colorimetric - Leave colors falling inside target gamut unchanged</source>
        <translation>Absolute Colorimetric - Leave colors falling inside target gamut unchanged</translation>
    </message>
    <message>
        <source>Relative Colorimetric - Shift all colors accordingly as per two color spaces</source>
        <translation>Relative Colorimetric - Shift all colors accordingly as per two color spaces</translation>
    </message>
    <message>
        <source>颜色空间:</source>
        <translation>Colour space:</translation>
    </message>
    <message>
        <source>调整颜色:</source>
        <translation>Rendering intent:</translation>
    </message>
    <message>
        <source>RGB 配置:</source>
        <translation>RGB profile:</translation>
    </message>
    <message>
        <source>CMYK 配置:</source>
        <translation>CMYK profile:</translation>
    </message>
    <message>
        <source>用户密码:</source>
        <translation>User password:</translation>
    </message>
    <message>
        <source>所有者密码:</source>
        <translation>Owner password:</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>低解析度 (150 dpi)</source>
        <translation>Low resolution (150 dpi)</translation>
    </message>
    <message>
        <source>高解析度</source>
        <translation>High resolution</translation>
    </message>
    <message>
        <source>插入、删除和旋转页面</source>
        <translation>Inserting, deleting and rotating pages</translation>
    </message>
    <message>
        <source>填写窗体域和签名</source>
        <translation>Filling in form fields and signing</translation>
    </message>
    <message>
        <source>注释、 填写窗体域和签名</source>
        <translation>Commenting, filling in form fields and signing</translation>
    </message>
    <message>
        <source>所有，除了提取页面</source>
        <translation>Any except extracting pages</translation>
    </message>
    <message>
        <source>可以复制文件、图像和其它内容</source>
        <translation>Allow copying of text, images and other content</translation>
    </message>
    <message>
        <source>为视觉障碍者启用屏幕阅读器设备的文本访问功能</source>
        <translation>Enable text access for screen readers for the visually impaired</translation>
    </message>
    <message>
        <source>允许打印:</source>
        <translation>Printing allowed:</translation>
    </message>
    <message>
        <source>允许修改:</source>
        <translation>Changes allowed:</translation>
    </message>
    <message>
        <source>提示文件名(显示另存为对话框)</source>
        <translation>Ask for the file name (show a Save As dialog)</translation>
    </message>
    <message>
        <source>输出PDF到文件夹</source>
        <translation>Write the PDF into a folder</translation>
    </message>
    <message>
        <source>输出PDF到文件:</source>
        <translation>Write the PDF to a file:</translation>
    </message>
    <message>
        <source>输出的PDF文件名将与来源文档相同，除了扩展名 .PDF</source>
        <translation>The PDF takes the source document's name, with the extension .PDF</translation>
    </message>
    <message>
        <source>PDF文件将用以上目录和文件名输出。</source>
        <translation>The PDF is written with the folder and file name above.</translation>
    </message>
    <message>
        <source>输出</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>覆盖选项</source>
        <translation>Overwrite options</translation>
    </message>
    <message>
        <source>显示覆盖确认选项</source>
        <translation>Ask before overwriting</translation>
    </message>
    <message>
        <source>直接覆盖文件不予提示</source>
        <translation>Overwrite without asking</translation>
    </message>
    <message>
        <source>附加到当前文件的结尾</source>
        <translation>Append to the end of the existing file</translation>
    </message>
    <message>
        <source>插入到当前文件的开头</source>
        <translation>Insert at the beginning of the existing file</translation>
    </message>
    <message>
        <source>附加文件到PDF</source>
        <translation>Attach files to the PDF</translation>
    </message>
    <message>
        <source>添加(&amp;A)...</source>
        <translation>&amp;Add...</translation>
    </message>
    <message>
        <source>删除（&amp;D）</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>附加文件可以是任何类型的文件，对于敏感或商业内容，PDF也可以充当安全传递媒体。</source>
        <translation>Attachments may be files of any type; for sensitive or business content the PDF can serve as a secure carrier.</translation>
    </message>
    <message>
        <source>PDF Files(*.pdf)</source>
        <translation>PDF Files(*.pdf)</translation>
    </message>
    <message>
        <source>All Files(*.*)</source>
        <translation>All Files(*.*)</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>版本: 1.0.2195.1000</source>
        <translation>Version: 1.0.2195.1000</translation>
    </message>
    <message>
        <source>常规设置</source>
        <translation>General Settings</translation>
    </message>
    <message>
        <source>图像压缩</source>
        <translation>Image Compression</translation>
    </message>
    <message>
        <source>颜色空间</source>
        <translation>Color Space</translation>
    </message>
    <message>
        <source>文档安全</source>
        <translation>Document Security</translation>
    </message>
    <message>
        <source>输出选项</source>
        <translation>Output Options</translation>
    </message>
    <message>
        <source>关于...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>文档属性</source>
        <translation>Document Properties</translation>
    </message>
    <message>
        <source>标题:</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>主题:</source>
        <translation>Subject:</translation>
    </message>
    <message>
        <source>作者:</source>
        <translation>Author:</translation>
    </message>
    <message>
        <source>关键字:</source>
        <translation>Keywords:</translation>
    </message>
    <message>
        <source>创建者:</source>
        <translation>Creator:</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>目标PDF文件已存在, 请选择:</source>
        <translation>The target PDF file exists. Choose:</translation>
    </message>
    <message>
        <source>覆盖当前文件</source>
        <translation>Overwrite the existing file</translation>
    </message>
    <message>
        <source>确定(&amp;O)</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>取消(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>PDF File(*.pdf)</source>
        <translation>PDF File(*.pdf)</translation>
    </message>
    <message>
        <source>高级选项(&amp;A)...</source>
        <translation>&amp;Advanced options...</translation>
    </message>
    <message>
        <source>出现了一个未知错误</source>
        <translation>An unknown error occurred</translation>
    </message>
    <message>
        <source>打开输入的PDF文件失败</source>
        <translation>The PDF file could not be opened</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>新页面无法合并到 %1，已保存在 %2。</source>
        <translation>The new pages could not be joined to %1; they are kept in %2.</translation>
    </message>
</context>
</TS>
