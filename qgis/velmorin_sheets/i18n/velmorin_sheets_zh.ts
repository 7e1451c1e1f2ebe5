<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>velmorin_sheets</name>
    <message>
        <source>Sheet grid</source>
        <translation>标准分幅</translation>
    </message>
    <message>
        <source>Makes a polygon layer of the map sheets of one scale that cover an extent: the sheets of China's national basic-scale series (1:1,000,000 to 1:500), coded in the new standard (K49H192097) or the old one (J-50-24-(1)). The sheets are ordered column by column from the west, each column from the south, and numbered in the field n.

Extent: draw it on the map, take a layer's, or type it; any CRS. A side that lies on a sheet edge (within 1e-9°, about 0.1 mm, as QGIS's extent widget and reprojected layers leave it) adds no sheet beyond it.

Output CRS: the sheets' own CRS, CGCS2000 (EPSG:4490), or any other, such as the Gauss-Krüger zone of your project (EPSG:4527 for zone 39): the sheet edges are then densified so that they follow their meridians and parallels.

The layer comes labelled by sheet code, the labels shown when you zoom in. Fields: n, code, scale, standard (new/old), west, east, south, north (degrees) and west_dms … north_dms (degrees/minutes/seconds, 116/1/52.5). More than 10 million sheets are written only when you tick the box under Advanced parameters.</source>
        <translation>生成覆盖指定范围的某一比例尺图幅的面图层：国家基本比例尺地形图（1:100万至1:500）的图幅，按新标准（K49H192097）或旧标准（J-50-24-(1)）编号。图幅自西向东逐列排列，每列自南向北，序号写入字段 n。

范围：可在地图上绘制、取自图层或直接输入，任意坐标系。范围的一边落在图幅边线上（误差 1e-9° 以内，约 0.1 毫米，QGIS 的范围控件和重投影的图层常留下这样的误差）时，不包括其外侧的图幅。

输出坐标系：图幅本身的坐标系 CGCS2000（EPSG:4490），或任何其他坐标系，例如项目所用的高斯-克吕格投影带（39 带为 EPSG:4527）：此时图幅边线加密，沿经线和纬线弯曲。

输出图层已按图幅号标注，放大到一定比例尺时显示注记。字段：n、code、scale、standard（new/old）、west、east、south、north（度）及 west_dms … north_dms（度/分/秒，如 116/1/52.5）。超过 1000 万个图幅时，须在“高级参数”中勾选相应选项才会写入。</translation>
    </message>
    <message>
        <source>Sheets of layer</source>
        <translation>图层所在图幅</translation>
    </message>
    <message>
        <source>Makes a polygon layer of the map sheets of one scale that the input layer's features meet, each sheet once, ordered as the sheet grid orders them: for a polygon the sheets it shares an area with, for a line the sheets it runs through, for a point the sheet it lies in (a point on a sheet's west or south edge belongs to that sheet). Tick "Selected features only" to take only the selection.

Include sheets that only touch: also the sheets that share no more than an edge or a corner with a feature.

The layer may be in any CRS; each vertex is transformed to CGCS2000 (EPSG:4490) and read as on a sheet edge when it lies within 1e-9° of it, so a boundary reprojected from a Gauss-Krüger zone gives the same sheets. A polygon whose rings cross themselves is taken as drawn (even-odd). A feature that cannot be transformed, or has no sheet, is skipped with a warning that names it. The output is styled and has the sheet grid's fields and output CRS.</source>
        <translation>生成输入图层要素所在的某一比例尺图幅的面图层，每幅一次，按标准分幅的顺序排列：面取与其有公共面积的图幅，线取其穿过的图幅，点取其所在的图幅（落在图幅西边或南边上的点属于该图幅）。勾选“仅选中要素”时只处理选中的要素。

包括仅相接的图幅：与要素只共边或共点的图幅也一并提取。

图层可为任意坐标系；每个顶点转换到 CGCS2000（EPSG:4490），距图幅边线 1e-9° 以内的顶点视为在边线上，因此从高斯-克吕格投影带重投影回来的边界得到相同的图幅。环自相交的面按原样（奇偶规则）处理。无法转换或没有图幅的要素被跳过，并给出指明该要素的警告。输出图层已设好样式，字段和输出坐标系与“标准分幅”相同。</translation>
    </message>
    <message>
        <source>Add sheet codes</source>
        <translation>添加图幅号</translation>
    </message>
    <message>
        <source>Copies the input layer and adds a text field with the codes of the map sheets of the chosen scale that each feature meets: a point's own sheet (a point on a sheet's west or south edge belongs to that sheet), the sheets a line runs through or a polygon shares an area with, comma-separated in the sheet grid's order. Use it to find which sheet each survey point, road or parcel lies on, or to style and filter a layer by sheet (Categorized on the field; the expression "sheet" LIKE '%K50H188071%').

Include sheets that only touch: also the sheets that share no more than an edge or a corner with a feature. One feature per sheet: a feature that meets several sheets is written once for each, with one code each.

The layer may be in any CRS; coordinates within 1e-9° of a sheet edge are read as on it. A feature without geometry, one that cannot be transformed or one outside the series gets NULL, with a warning that names it; the run goes on. A feature that meets more than 1000 sheets (in a Shapefile: more codes than its 254-byte field holds) ends the run unless each sheet gets its own feature.</source>
        <translation>复制输入图层并添加一个文本字段，写入每个要素所在的指定比例尺图幅号：点取其所在图幅（落在图幅西边或南边上的点属于该图幅），线取其穿过的图幅，面取与其有公共面积的图幅，按标准分幅的顺序以逗号分隔。可用来查找每个测量点、道路或地块所在的图幅，或按图幅设置样式和筛选（对该字段“分类”；表达式 "sheet" LIKE '%K50H188071%'）。

包括仅相接的图幅：与要素只共边或共点的图幅也计入。每幅一个要素：跨多个图幅的要素按图幅各写一次，每次一个图幅号。

图层可为任意坐标系；距图幅边线 1e-9° 以内的坐标视为在边线上。没有几何、无法转换或在分幅范围之外的要素得到 NULL，并给出指明该要素的警告，运行继续。一个要素跨越超过 1000 个图幅（Shapefile 中为超过其 254 字节字段所能容纳的图幅号）时，除非每幅一个要素，否则中止运行。</translation>
    </message>
    <message>
        <source>Convert sheet codes</source>
        <translation>图幅号转换</translation>
    </message>
    <message>
        <source>Reads a field of map sheet codes and adds a field with each sheet's code in the other standard: new codes (K49H192097) become old ones (J-50-24-(1)) and old codes new ones; a field may hold both, in upper or lower case. Blanks around a code are ignored.

A value that is no sheet code, or a sheet the other standard does not have (the old standard has no 1:2000, 1:1000 or 1:500 sheets), gets NULL and the reason in the error field (leave its name empty to add no error field); the log lists them and the count of invalid codes is an output. Empty values stay NULL. The layer needs no geometry: a table of codes works too.</source>
        <translation>读取图幅号字段，添加一个字段，写入每个图幅在另一种标准下的图幅号：新图幅号（K49H192097）转为旧图幅号（J-50-24-(1)），旧图幅号转为新图幅号；同一字段中可混合两种，大小写均可。图幅号前后的空格忽略。

不是图幅号的值，或另一种标准中没有的图幅（旧标准没有 1:2000、1:1000、1:500 图幅），得到 NULL，原因写入错误字段（错误字段名留空则不添加）；日志中列出，无效图幅号的个数作为输出。空值保持 NULL。图层可以没有几何：图幅号表格也可以。</translation>
    </message>
    <message>
        <source>Output CRS (sheet edges densified)</source>
        <translation>输出坐标系（加密图幅边线）</translation>
    </message>
    <message>
        <source>sheets not transformed</source>
        <translation>个图幅未能转换</translation>
    </message>
    <message>
        <source>features skipped</source>
        <translation>个要素被跳过</translation>
    </message>
    <message>
        <source>features without a code</source>
        <translation>个要素没有图幅号</translation>
    </message>
    <message>
        <source>features</source>
        <translation>个要素</translation>
    </message>
    <message>
        <source>invalid codes</source>
        <translation>个无效图幅号</translation>
    </message>
    <message>
        <source>This writes {:,} sheets, about {:,} MB as GeoPackage, and takes a while. Write them?</source>
        <translation>将写入 {:,} 个图幅，写为 GeoPackage 约 {:,} MB，需要一段时间。确定写入吗？</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>比例尺</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>分幅标准</translation>
    </message>
    <message>
        <source>Input layer</source>
        <translation>输入图层</translation>
    </message>
    <message>
        <source>Include sheets that only touch</source>
        <translation>包括仅相接的图幅</translation>
    </message>
    <message>
        <source>{} {} {}</source>
        <translation>{} {} {}</translation>
    </message>
    <message>
        <source>old</source>
        <translation>旧标准</translation>
    </message>
    <message>
        <source>new</source>
        <translation>新标准</translation>
    </message>
    <message>
        <source>Extent</source>
        <translation>范围</translation>
    </message>
    <message>
        <source>Number of sheets</source>
        <translation>图幅数</translation>
    </message>
    <message>
        <source>No extent given.</source>
        <translation>未给出范围。</translation>
    </message>
    <message>
        <source>Cancelled before any sheet was written.</source>
        <translation>已取消，尚未写入任何图幅。</translation>
    </message>
    <message>
        <source>Field name</source>
        <translation>字段名</translation>
    </message>
    <message>
        <source>One feature per sheet</source>
        <translation>每幅一个要素</translation>
    </message>
    <message>
        <source>With sheet codes</source>
        <translation>带图幅号</translation>
    </message>
    <message>
        <source>Features with a code</source>
        <translation>有图幅号的要素</translation>
    </message>
    <message>
        <source>Features without a code</source>
        <translation>无图幅号的要素</translation>
    </message>
    <message>
        <source>Field of sheet codes</source>
        <translation>图幅号字段</translation>
    </message>
    <message>
        <source>Converted code field</source>
        <translation>转换后图幅号字段</translation>
    </message>
    <message>
        <source>Error field (empty: none)</source>
        <translation>错误字段（留空则不添加）</translation>
    </message>
    <message>
        <source>Converted</source>
        <translation>转换结果</translation>
    </message>
    <message>
        <source>Converted codes</source>
        <translation>已转换的图幅号</translation>
    </message>
    <message>
        <source>Invalid codes</source>
        <translation>无效图幅号</translation>
    </message>
    <message>
        <source>Feature {}: '{}': {}</source>
        <translation>要素 {}：“{}”：{}</translation>
    </message>
    <message>
        <source>… and {:,} more {}.</source>
        <translation>……另有 {:,} {}。</translation>
    </message>
    <message>
        <source>Write more than {:,} sheets</source>
        <translation>写入超过 {:,} 个图幅</translation>
    </message>
    <message>
        <source>This makes {:,} sheets, about {:,} MB as GeoPackage; tick "{}" under Advanced parameters to write them, or choose a smaller extent or a smaller scale.</source>
        <translation>将生成 {:,} 个图幅，写为 GeoPackage 约 {:,} MB；如确需写入，请在“高级参数”中勾选“{}”，或选择较小的范围或较小的比例尺。</translation>
    </message>
    <message>
        <source>{:,} sheets of {} from {:.9f}°, {:.9f}° to {:.9f}°, {:.9f}° (EPSG:4490).</source>
        <translation>{:,} 个 {} 图幅，范围 {:.9f}°, {:.9f}° 至 {:.9f}°, {:.9f}°（EPSG:4490）。</translation>
    </message>
    <message>
        <source>Sheets of {}</source>
        <translation>{} 所在图幅</translation>
    </message>
    <message>
        <source>layer</source>
        <translation>图层</translation>
    </message>
    <message>
        <source>{:,} sheets of {} cover the layer.</source>
        <translation>图层覆盖 {:,} 个 {} 图幅。</translation>
    </message>
    <message>
        <source>A field name is empty.</source>
        <translation>字段名为空。</translation>
    </message>
    <message>
        <source>no geometry</source>
        <translation>没有几何</translation>
    </message>
    <message>
        <source>Sheets computed by the {}.</source>
        <translation>图幅由{}计算。</translation>
    </message>
    <message>
        <source>Cancelled: {:,} of {:,} {} written.</source>
        <translation>已取消：已写入 {:,}（共 {:,}）{}。</translation>
    </message>
    <message>
        <source>sheets</source>
        <translation>个图幅</translation>
    </message>
    <message>
        <source>no sheet</source>
        <translation>没有图幅</translation>
    </message>
    <message>
        <source>{:,} features without geometry were skipped.</source>
        <translation>已跳过 {:,} 个没有几何的要素。</translation>
    </message>
    <message>
        <source>The layer has no field named '{}'.</source>
        <translation>图层没有名为“{}”的字段。</translation>
    </message>
    <message>
        <source>{:,} invalid codes.</source>
        <translation>{:,} 个无效图幅号。</translation>
    </message>
    <message>
        <source>The output {} would replace {}, a file of the input layer; choose another file.</source>
        <translation>输出 {} 会替换输入图层的文件 {}，请另选文件。</translation>
    </message>
    <message>
        <source>The layer already has a field named '{}'; choose another name.</source>
        <translation>图层已有名为“{}”的字段，请另选名称。</translation>
    </message>
    <message>
        <source>new ({})</source>
        <translation>新标准（{}）</translation>
    </message>
    <message>
        <source>old ({})</source>
        <translation>旧标准（{}）</translation>
    </message>
    <message>
        <source>Feature {} meets {:,} sheets, more than {:,}: tick "{}" instead.</source>
        <translation>要素 {} 跨 {:,} 个图幅，超过 {:,} 个：请改为勾选“{}”。</translation>
    </message>
    <message>
        <source>Feature {} meets {:,} sheets, more codes than a Shapefile field holds ({} bytes): tick "{}" instead, or write another format.</source>
        <translation>要素 {} 跨 {:,} 个图幅，图幅号超出 Shapefile 字段的容量（{} 字节）：请改为勾选“{}”，或写为其他格式。</translation>
    </message>
    <message>
        <source>Sheet {}: cannot be transformed to {}: {}</source>
        <translation>图幅 {}：无法转换到 {}：{}</translation>
    </message>
    <message>
        <source>Sheet under cursor</source>
        <translation>光标处图幅</translation>
    </message>
    <message>
        <source>Outline the sheet</source>
        <translation>显示图幅轮廓</translation>
    </message>
    <message>
        <source>Copy code</source>
        <translation>复制图幅号</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>图幅号</translation>
    </message>
    <message>
        <source>Core: {}</source>
        <translation>核心：{}</translation>
    </message>
    <message>
        <source>compiled module</source>
        <translation>编译模块</translation>
    </message>
    <message>
        <source>pure Python</source>
        <translation>纯 Python</translation>
    </message>
    <message>
        <source>Map sheets</source>
        <translation>图幅</translation>
    </message>
    <message>
        <source>compiled core</source>
        <translation>编译核心</translation>
    </message>
    <message>
        <source>pure-Python core</source>
        <translation>纯 Python 核心</translation>
    </message>
    <message>
        <source>Velmorin: China's map sheets</source>
        <translation>Velmorin：国家基本比例尺地形图分幅</translation>
    </message>
    <message>
        <source>longitude {} is west of the series (0 to 180 degrees east)</source>
        <translation>经度 {} 在分幅范围以西（东经 0° 至 180°）</translation>
    </message>
    <message>
        <source>longitude {} is east of the series (0 to 180 degrees east)</source>
        <translation>经度 {} 在分幅范围以东（东经 0° 至 180°）</translation>
    </message>
    <message>
        <source>latitude {} is south of the series (0 to 88 degrees north)</source>
        <translation>纬度 {} 在分幅范围以南（北纬 0° 至 88°）</translation>
    </message>
    <message>
        <source>latitude {} is north of the series (0 to 88 degrees north)</source>
        <translation>纬度 {} 在分幅范围以北（北纬 0° 至 88°）</translation>
    </message>
    <message>
        <source>the box ({} to {} east, {} to {} north) lies outside the series (0 to 180 degrees east, 0 to 88 degrees north)</source>
        <translation>范围（东经 {} 至 {}，北纬 {} 至 {}）在分幅范围（东经 0° 至 180°，北纬 0° 至 88°）之外</translation>
    </message>
    <message>
        <source>the boundary lies wholly outside the series (0 to 180 degrees east, 0 to 88 degrees north): its extent is {}</source>
        <translation>边界完全在分幅范围（东经 0° 至 180°，北纬 0° 至 88°）之外：其范围为 {}</translation>
    </message>
    <message>
        <source>{} is not a scale of the new standard</source>
        <translation>新标准没有 {} 比例尺</translation>
    </message>
    <message>
        <source>{} is not a scale of the old standard</source>
        <translation>旧标准没有 {} 比例尺</translation>
    </message>
    <message>
        <source>{}: the old standard has no {} sheets</source>
        <translation>{}：旧标准没有 {} 图幅</translation>
    </message>
    <message>
        <source>the geometry has no point, line or area</source>
        <translation>几何中没有点、线或面</translation>
    </message>
    <message>
        <source>no compiled module velmorin is installed for this Python</source>
        <translation>此 Python 未安装编译的 velmorin 模块</translation>
    </message>
    <message>
        <source>pure-Python core (the compiled module is not in use: {})</source>
        <translation>纯 Python 核心（未使用编译模块：{}）</translation>
    </message>
    <message>
        <source>The layer has no coordinate reference system; set one first.</source>
        <translation>图层没有坐标参考系，请先设置。</translation>
    </message>
    <message>
        <source>compiled module velmorin {} ({})</source>
        <translation>编译模块 velmorin {}（{}）</translation>
    </message>
    <message>
        <source>{} {} has no cover()</source>
        <translation>{} {} 没有 cover()</translation>
    </message>
    <message>
        <source>{}=python is set</source>
        <translation>已设置 {}=python</translation>
    </message>
    <message>
        <source>cannot be transformed to {}: {}</source>
        <translation>无法转换到 {}：{}</translation>
    </message>
    <message>
        <source>cannot be transformed to {}</source>
        <translation>无法转换到 {}</translation>
    </message>
    <message>
        <source>({:.9g}, {:.9g}) lies at {:.6f}°, {:.6f}°, far outside the area of use of {}</source>
        <translation>（{:.9g}, {:.9g}）位于 {:.6f}°, {:.6f}°，远在 {} 的适用范围之外</translation>
    </message>
    <message>
        <source>({:.9g}, {:.9g}) does not come back from {}</source>
        <translation>（{:.9g}, {:.9g}）从 {} 反算不回原处</translation>
    </message>
    <message>
        <source>Plane sheet grid</source>
        <translation>正方形分幅</translation>
    </message>
    <message>
        <source>Makes a polygon layer of the plane sheets of one scale that cover an extent: square sheets (1:5000 2 km, 1:2000 1 km, 1:1000 500 m, 1:500 250 m) or rectangular ones (2 x 2.5 km, 0.8 x 1 km, 400 x 500 m, 200 x 250 m), their edges every sheet size from the grid&apos;s origin in the plane CRS (a Gauss-Krüger zone such as EPSG:4527). The layer is in that CRS, its edges straight, ordered row by row from the north, each row west to east.

Numbers: the south-west corner in km, x (north) first (&quot;20-60&quot; at 1:5000, &quot;10.0-21.0&quot; at 1:2000 and 1:1000, &quot;10.40-27.75&quot; at 1:500; y keeps the zone number where the CRS&apos;s false easting has it), from the 1:5000 sheet (&quot;20-60-IV-III-II&quot;, square sheets), or running numbers (&quot;XX-8&quot;) and rows and columns (&quot;A-1&quot;) of this grid. Every coordinate is read to the millimetre (within 1e-4 m of one is that one). Fields: code, scale, x_min, y_min, x_max, y_max (metres). More than 10 million sheets are written only when you tick the box under Advanced parameters.</source>
        <translation>生成覆盖指定范围的某一比例尺大比例尺图幅的面图层：正方形图幅（1:5000 为 2 公里，1:2000 为 1 公里，1:1000 为 500 米，1:500 为 250 米）或矩形图幅（2 × 2.5 公里、0.8 × 1 公里、400 × 500 米、200 × 250 米），图廓线位于平面坐标系（如高斯-克吕格投影带 EPSG:4527）中自格网原点起按图幅大小的整倍数处。图层采用该坐标系，图廓为直线，自北向南逐行排列，每行自西向东。

编号：西南角坐标的公里数，x（北）在前（1:5000 为 "20-60"，1:2000 和 1:1000 为 "10.0-21.0"，1:500 为 "10.40-27.75"；坐标系的东伪偏移含带号时 y 保留带号），以 1:5000 图幅为基础的基本图号（"20-60-IV-III-II"，正方形图幅），或本格网的流水编号（"XX-8"）和行列编号（"A-1"）。所有坐标读到毫米（与某一毫米相差 1e-4 米以内即取该毫米）。字段：code、scale、x_min、y_min、x_max、y_max（米）。超过 1000 万个图幅时，须在“高级参数”中勾选相应选项才会写入。</translation>
    </message>
    <message>
        <source>Plane sheet cover</source>
        <translation>大比例尺图幅</translation>
    </message>
    <message>
        <source>The plane sheets (square or rectangular, 1:5000 to 1:500, see &quot;Plane sheet grid&quot;) that the features of a layer meet, each once, row by row from the north, as a polygon layer in the plane CRS: a polygon&apos;s sheets share an area with it (or also an edge or a corner, with &quot;Include sheets that only touch&quot;), a line&apos;s hold a piece of it inside, a point&apos;s holds it. The features are transformed from the layer&apos;s CRS to the plane CRS, every vertex read to the millimetre. Fields: code, scale, x_min, y_min, x_max, y_max (metres).</source>
        <translation>图层要素所涉及的大比例尺图幅（正方形或矩形，1:5000 至 1:500，见“正方形分幅”），每幅一次，自北向南逐行排列，输出为平面坐标系中的面图层：面要素的图幅与其共有一块面积（勾选“包括仅接触的图幅”时，也包括仅共有边或角的图幅），线要素的图幅含其内部的一段，点要素的图幅包含该点。要素自图层坐标系转换到平面坐标系，每个顶点读到毫米。字段：code、scale、x_min、y_min、x_max、y_max（米）。</translation>
    </message>
    <message>
        <source>south-west corner in km (20-60)</source>
        <translation>西南角坐标公里数（20-60）</translation>
    </message>
    <message>
        <source>from the 1:5000 sheet (20-60-IV)</source>
        <translation>以 1:5000 图幅为基础（20-60-IV）</translation>
    </message>
    <message>
        <source>running number (XX-8)</source>
        <translation>流水编号（XX-8）</translation>
    </message>
    <message>
        <source>row and column (A-1)</source>
        <translation>行列编号（A-1）</translation>
    </message>
    <message>
        <source>Plane CRS (the grid&apos;s)</source>
        <translation>平面坐标系（格网所在）</translation>
    </message>
    <message>
        <source>Sheets</source>
        <translation>图幅</translation>
    </message>
    <message>
        <source>Numbering</source>
        <translation>编号方法</translation>
    </message>
    <message>
        <source>Basic numbers name square sheets only.</source>
        <translation>基本图号法只用于正方形图幅。</translation>
    </message>
    <message>
        <source>Grid origin x (north, m)</source>
        <translation>格网原点 x（北，米）</translation>
    </message>
    <message>
        <source>Grid origin y (east, m)</source>
        <translation>格网原点 y（东，米）</translation>
    </message>
    <message>
        <source>Prefix of running numbers (sheet numbers XX-8)</source>
        <translation>流水编号的前缀（图号如 XX-8）</translation>
    </message>
    <message>
        <source>Plane sheets of layer</source>
        <translation>图层所在大比例尺图幅</translation>
    </message>
    <message>
        <source>Plane sheets need the compiled velmorin module; the sheets are computed by the {}.</source>
        <translation>大比例尺图幅需要编译的 velmorin 模块；当前图幅由{}计算。</translation>
    </message>
    <message>
        <source>Plane sheets {} {}</source>
        <translation>大比例尺图幅 {} {}</translation>
    </message>
    <message>
        <source>Plane sheets of layer {} {}</source>
        <translation>图层所在大比例尺图幅 {} {}</translation>
    </message>
    <message>
        <source>square, 50 x 50 cm</source>
        <translation>正方形，50 × 50 厘米</translation>
    </message>
    <message>
        <source>rectangular, 40 x 50 cm</source>
        <translation>矩形，40 × 50 厘米</translation>
    </message>
    <message>
        <source>The plane CRS must be a projected one (EPSG:4527, ...), not {}.</source>
        <translation>平面坐标系须为投影坐标系（EPSG:4527 等），而不是 {}。</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Feature {}: {}</source>
        <translation>要素 {}：{}</translation>
    </message>
    <message>
        <source>Feature {}: cannot be transformed to {}: {}</source>
        <translation>要素 {}：无法转换到 {}：{}</translation>
    </message>
    <message>
        <source>Plane map sheets</source>
        <translation>大比例尺图幅</translation>
    </message>
    <message>
        <source>square</source>
        <translation>正方形</translation>
    </message>
    <message>
        <source>rectangular</source>
        <translation>矩形</translation>
    </message>
    <message>
        <source>Plane sheet numbers</source>
        <translation>添加平面图号</translation>
    </message>
    <message>
        <source>Copies the input layer and adds a text field with the numbers of the plane sheets (square or rectangular, 1:5000 to 1:500, see &quot;Plane sheet grid&quot;) that each feature meets: a point&apos;s own sheet (a point on a sheet&apos;s west or south edge belongs to that sheet), the sheets that hold a piece of a line or share an area with a polygon (also those that share only an edge or a corner, with &quot;Include sheets that only touch&quot;), comma-separated row by row from the north. One feature per sheet: a feature that meets several sheets is written once for each, with one number each.

Plane CRS: the grid&apos;s, a Gauss-Krüger zone such as EPSG:4527; left empty, the layer&apos;s own. A layer in another CRS is transformed to it with the project&apos;s transformations; the copy keeps the layer&apos;s CRS and geometry. Every vertex is read to the millimetre (within 1e-4 m of one is that one).

Numbers: the south-west corner in km (&quot;4410.00-39512.50&quot;), from the 1:5000 sheet (&quot;20-60-IV-III-II&quot;, square sheets), or running numbers (&quot;XX-8&quot;) and rows and columns (&quot;A-1&quot;) among the sheets of the area you give, row by row from the north; a sheet outside the area keeps its coordinate number. A feature without geometry, one that cannot be transformed or one beyond the plane grid gets NULL, with a warning that names it; the run goes on. A feature that meets more than 1000 sheets (in a Shapefile: more numbers than its 254-byte field holds) ends the run unless each sheet gets its own feature.</source>
        <translation>复制输入图层并添加一个文本字段，写入每个要素所在的平面图幅（正方形或矩形，1:5000 至 1:500，见“正方形分幅”）的图号：点取其所在的图幅（落在图幅西边或南边上的点属于该图幅），线取包含其一段的图幅，面取与其有公共面积的图幅（勾选“包括仅相接的图幅”时，只共边或共点的图幅也算），自北向南逐行、以逗号分隔。每幅一个要素：与多个图幅相交的要素按每个图幅各写一次，每次一个图号。

平面坐标系：分幅所用的坐标系，如高斯-克吕格投影带 EPSG:4527；留空则用图层本身的坐标系。其他坐标系的图层按项目的坐标转换设置转换到该坐标系；输出副本保留图层原有的坐标系和几何。每个顶点读到毫米（距整毫米 1e-4 米以内即为该毫米）。

图号：西南角坐标公里数（“4410.00-39512.50”）、由 1:5000 图幅起编（“20-60-IV-III-II”，仅正方形图幅），或在所给范围的图幅中自北向南逐行编的流水号（“XX-8”）和行列号（“A-1”）；范围以外的图幅保留坐标图号。没有几何、无法转换或超出平面格网的要素得到 NULL，并给出指明该要素的警告，运行继续。与 1000 个以上图幅相交的要素（Shapefile 中为超过 254 字节字段容量的图号）会终止运行，除非勾选“每幅一个要素”。</translation>
    </message>
    <message>
        <source>Plane CRS (empty: the layer&apos;s own)</source>
        <translation>平面坐标系（留空：图层本身的）</translation>
    </message>
    <message>
        <source>Area of running and row-column numbers</source>
        <translation>流水号和行列号的编号范围</translation>
    </message>
    <message>
        <source>With plane sheet numbers</source>
        <translation>带平面图号</translation>
    </message>
    <message>
        <source>The layer is in {}, not in a plane CRS: choose the plane CRS (EPSG:4527, ...).</source>
        <translation>图层的坐标系为 {}，不是平面坐标系：请选择平面坐标系（EPSG:4527 等）。</translation>
    </message>
    <message>
        <source>no CRS</source>
        <translation>无坐标系</translation>
    </message>
    <message>
        <source>{} is not one of CGCS2000&apos;s Gauss-Krüger zones (EPSG:4491 to 4554): the sheets are cut by its own grid.</source>
        <translation>{} 不是 CGCS2000 高斯-克吕格投影带（EPSG:4491 至 4554）之一：按其本身的格网分幅。</translation>
    </message>
    <message>
        <source>Running and row-column numbers count the sheets of an area: give the area.</source>
        <translation>流水号和行列号在一个范围的图幅中编号：请给出范围。</translation>
    </message>
    <message>
        <source>Area: {}</source>
        <translation>范围：{}</translation>
    </message>
    <message>
        <source>Plane sheets of {} {} in {}.</source>
        <translation>{} {} 平面图幅，坐标系 {}。</translation>
    </message>
</context>
</TS>
